// Placeholder until the file channels land.
#include "services/channels.h"

namespace services {
struct FileChannel {};
ChannelTable::ChannelTable() = default;
ChannelTable::~ChannelTable() = default;
void ChannelTable::openChannel(std::string_view, int16_t, int16_t, FileMode, CallSite) {}
void ChannelTable::closeChannel(std::span<const int16_t>, CallSite) {}
void ChannelTable::closeChannel(int16_t, CallSite) {}
void ChannelTable::closeAllChannels(CallSite) {}
int16_t ChannelTable::endOfFile(int16_t, CallSite) { return -1; }
std::string ChannelTable::readLine(int16_t, CallSite) { return {}; }
int16_t ChannelTable::readInteger(int16_t, CallSite) { return 0; }
void ChannelTable::selectForOutput(int16_t, CallSite) {}
void ChannelTable::writeByte(int16_t, uint8_t, CallSite) {}
void ChannelTable::writeLineEnd(int16_t, CallSite) {}
void ChannelTable::endPrint(int16_t, CallSite) {}
bool ChannelTable::isOpen(int16_t) const { return false; }
}  // namespace services
