// The code of the run-time error that an operation raises, 0 when it raises none.
#pragma once

#include "services/errors.h"

namespace testing_support {

template <class Operation>
int errorCodeOf(Operation&& operation) {
  try {
    operation();
  } catch (const services::RuntimeError& error) {
    return error.code();
  }
  return 0;
}

}  // namespace testing_support
