// The fast path for short decimal fields against the general rules, on arbitrary bytes:
// - as a field's text, parseInteger (which tries the fast path first) must give exactly what
//   the general rules alone give: the same value, stop character or error;
// - a short decimal number that the fast path takes must read the same by the general rules;
// - as a file, records read with readIntegers (the fast path straight from the buffer) must
//   give the same values and errors, field for field, as readField followed by the general
//   rules, and leave the channel at the same place;
// - from every place in the bytes, the fast one-digit and four-field reads must read what their
//   plain twins read wherever they take a field.
//
// Input: byte 0 gives the number of fields per record (mod 30, plus one); the rest is the text
// and the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_directory.h"
#include "services/channel_scans.h"
#include "services/channels.h"
#include "services/errors.h"
#include "services/number_fields.h"

namespace {

using services::ChannelTable;
using services::FileMode;
using services::ParsedInteger;
using services::RuntimeError;
namespace ErrorCode = services::ErrorCode;

constexpr const char* FileName = "fields.txt";
constexpr int16_t FastChannel = 1;
constexpr int16_t RulesChannel = 2;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "short_fields: %s\n", what);
  std::abort();
}

struct Outcome {
  ParsedInteger parsed;
  uint8_t error = 0;
  bool operator==(const Outcome& other) const {
    return error == other.error && parsed.value == other.parsed.value &&
           parsed.stop == other.parsed.stop;
  }
};

template <typename Parse>
Outcome outcomeOf(Parse parse) {
  Outcome outcome;
  try {
    outcome.parsed = parse();
  } catch (const RuntimeError& failure) {
    outcome.error = failure.code();
  }
  return outcome;
}

void compareAsText(std::string_view text) {
  const Outcome fast = outcomeOf([&] { return services::parseInteger(text); });
  const Outcome rules = outcomeOf([&] { return services::parseIntegerByRules(text); });
  if (!(fast == rules)) fail("parseInteger and the general rules differ on a text");

  const auto* first = reinterpret_cast<const uint8_t*>(text.data());
  const auto number = services::readShortDecimal(first, first + text.size());
  if (!number) return;
  const std::string_view taken(text.data(), static_cast<std::size_t>(number->end - first));
  const Outcome byRules = outcomeOf([&] { return services::parseIntegerByRules(taken); });
  if (byRules.error != 0 || byRules.parsed.stop || byRules.parsed.value != number->value)
    fail("a short decimal number that the general rules read otherwise");
}

void writeFile(std::string_view bytes) {
  std::ofstream file(FileName, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) fail("cannot write the data file");
}

void compareWithTwins(std::string_view text) {
  namespace scans = services::channel_scans;
  const auto* const first = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = first + text.size();
  for (const uint8_t* at = first; at <= end; ++at) {
    if (const auto fast = scans::oneDigitField(at, end)) {
      const auto plain = scans::generalShortField(at, end);
      if (!plain || plain->value != fast->value || plain->next != fast->next ||
          plain->endsLine != fast->endsLine)
        fail("the one-digit field and the general short field differ");
    }
    int16_t fast[4] = {-1, -1, -1, -1};
    int16_t plain[4] = {-1, -1, -1, -1};
    const uint8_t* fastAt = at;
    const uint8_t* plainAt = at;
    const bool fastTaken = scans::takeFourOneDigitFields(fastAt, end, fast);
    const bool plainTaken = scans::takeFourOneDigitFieldsOneByOne(plainAt, end, plain);
    if (fastTaken != plainTaken || fastAt != plainAt || !std::equal(fast, fast + 4, plain))
      fail("four one-digit fields read otherwise than one by one");
    int16_t fastGroups[12] = {};
    int16_t plainGroups[12] = {};
    const uint8_t* fastGroupsAt = at;
    const uint8_t* plainGroupsAt = at;
    const std::size_t groupsFast = scans::takeOneDigitFieldGroups(fastGroupsAt, end, fastGroups, 3);
    const std::size_t groupsPlain =
        scans::takeOneDigitFieldGroupsOneByOne(plainGroupsAt, end, plainGroups, 3);
    if (groupsFast != groupsPlain || fastGroupsAt != plainGroupsAt ||
        !std::equal(fastGroups, fastGroups + 4 * groupsFast, plainGroups))
      fail("groups of one-digit fields read otherwise than group by group");
    for (std::size_t count : {1, 2, 4, 5, 6, 9, 30}) {
      int16_t fastRecord[30] = {};
      int16_t plainRecord[30] = {};
      const uint8_t* fastRecordAt = at;
      const uint8_t* plainRecordAt = at;
      const bool recordFast = scans::takeOneDigitRecord(fastRecordAt, end, fastRecord, count);
      const bool recordPlain =
          scans::takeOneDigitRecordOneByOne(plainRecordAt, end, plainRecord, count);
      if (recordFast != recordPlain || fastRecordAt != plainRecordAt ||
          (recordFast && !std::equal(fastRecord, fastRecord + count, plainRecord)))
        fail("a record of one-digit fields read otherwise than field by field");
    }
  }
}

// Value or error code of each field in turn, up to the end of the data.
struct Reading {
  std::vector<int> fields;
  std::string rest;  // what a line read finds behind the last field
};

std::string restOf(ChannelTable& table, int16_t channel) {
  if (table.endOfFile(channel) != 0) return "(end)";
  return table.readLine(channel);
}

Reading readFast(ChannelTable& table, std::size_t perRecord, std::size_t limit) {
  Reading reading;
  table.openChannel(FileName, FastChannel, -1, FileMode::Input);
  while (reading.fields.size() < limit) {
    std::vector<int16_t> record(perRecord, 0);
    try {
      table.readIntegers(FastChannel, record);
      reading.fields.insert(reading.fields.end(), record.begin(), record.end());
    } catch (const RuntimeError& failure) {
      if (failure.code() == ErrorCode::InputPastEndOfFile) break;
      // The fields before the failing one are read; the record goes on after it.
      reading.fields.push_back(1000000 + failure.code());
    }
  }
  reading.rest = restOf(table, FastChannel);
  table.closeAllChannels();
  return reading;
}

Reading readByRules(ChannelTable& table, std::size_t limit) {
  Reading reading;
  table.openChannel(FileName, RulesChannel, -1, FileMode::Input);
  while (reading.fields.size() < limit) {
    std::string field;
    try {
      field = table.readField(RulesChannel);
    } catch (const RuntimeError& failure) {
      if (failure.code() != ErrorCode::InputPastEndOfFile) fail("readField failed otherwise");
      break;
    }
    const Outcome outcome = outcomeOf([&] { return services::parseIntegerByRules(field); });
    reading.fields.push_back(outcome.error ? 1000000 + outcome.error : outcome.parsed.value);
  }
  reading.rest = restOf(table, RulesChannel);
  table.closeAllChannels();
  return reading;
}

// Where the line ends fell in each record, read from a buffer of 512 bytes (the fast paths) and
// from one of a single byte (the byte rules alone), up to the first failure.
std::vector<uint64_t> lineEndsOf(ChannelTable& table, int16_t recordLength, std::size_t perRecord,
                                 std::size_t limit) {
  std::vector<uint64_t> ends;
  table.openChannel(FileName, FastChannel, recordLength, FileMode::Input);
  services::RecordLines lines;
  for (std::size_t read = 0; read < limit; read += perRecord) {
    std::vector<int16_t> record(perRecord, 0);
    try {
      ends.push_back(table.readIntegers(FastChannel, record, lines, nullptr));
    } catch (const RuntimeError&) {
      break;
    }
  }
  table.closeAllChannels();
  return ends;
}

// A record that fails part way leaves fields unread in it, so the fast reading is compared
// record by record only while no field fails; after a failure, field by field.
void compareAsFile(std::string_view bytes, std::size_t perRecord) {
  fuzz_support::InScratchDirectory inScratch;
  writeFile(bytes);
  ChannelTable table;
  const std::size_t limit = bytes.size() + 2;
  const Reading rules = readByRules(table, limit);
  const Reading fast = readFast(table, 1, limit);
  if (fast.fields != rules.fields) fail("readInteger and the general rules read different fields");
  if (fast.rest != rules.rest) fail("readInteger and the general rules stop at different places");
  const Reading records = readFast(table, perRecord, limit);
  const std::size_t whole = rules.fields.size() / perRecord * perRecord;
  for (std::size_t i = 0; i < whole && i < records.fields.size(); ++i) {
    if (records.fields[i] >= 1000000) return;  // a failure inside a record: compared above
    if (records.fields[i] != rules.fields[i]) fail("readIntegers and the general rules differ");
  }
  if (lineEndsOf(table, -1, perRecord, limit) != lineEndsOf(table, 1, perRecord, limit))
    fail("readIntegers finds the line ends otherwise than the byte rules");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t perRecord = data[0] % 30 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  compareAsText(bytes);
  compareWithTwins(bytes);
  compareAsFile(bytes, perRecord);
  return 0;
}
