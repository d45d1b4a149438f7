// The 4-byte header of a transport stream packet, read the one way for every scan of packets.
// Each reader takes the packet from its sync byte; at least 5 bytes of it must be there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pomex::darodirar::analyser {

inline constexpr uint8_t kTSSyncByte = 0x47;

constexpr uint16_t tsPacketPID(std::span<const uint8_t> packet) {
  return static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
}

constexpr bool tsPayloadUnitStart(std::span<const uint8_t> packet) { return (packet[1] & 0x40) != 0; }

// adaptation_field_control: 1 payload only, 2 adaptation field only, 3 both (0 is reserved).
constexpr int tsAdaptationFieldControl(std::span<const uint8_t> packet) { return (packet[3] >> 4) & 3; }

constexpr bool tsHasPayload(std::span<const uint8_t> packet) { return (packet[3] & 0x10) != 0; }

// Where the payload starts: after the adaptation field when there is one. Past 187 when the
// adaptation field claims the whole packet and more.
constexpr size_t tsPayloadOffset(std::span<const uint8_t> packet) {
  return (packet[3] & 0x20) != 0 ? size_t{packet[4]} + 5 : 4;
}

}  // namespace pomex::darodirar::analyser
