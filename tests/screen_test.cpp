/*
 * A text screen starts with its cursor on row 1, not 0.
 */
#include "services/screen.h"

#include <gtest/gtest.h>

TEST(Screen, Placeholder) { services::TextScreen s; EXPECT_EQ(s.cursorRow(), 1); }
