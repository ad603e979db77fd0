// Mountain's entry in the zone database with the fields a test damages, as seed text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string MountainTziSeed(std::int32_t bias, std::int32_t standardBias, std::int32_t daylightBias,
                                   int standardMonth, int daylightHour) {
  std::string hex;
  // Appends the low `bytes` bytes of value as two-digit hex, lowest byte first and
  // comma-separated; e.g. 420 (0x1A4) with 4 bytes gives a4,01,00,00.
  auto put = [&hex](std::uint32_t value, int bytes) {
    char byte[4];
    for (int i = 0; i < bytes; ++i) {
      std::snprintf(byte, sizeof byte, "%02x", (value >> (8 * i)) & 0xFF);
      hex += (hex.empty() ? "" : ",") + std::string(byte);
    }
  };
  // Negative biases go in as two's complement, so -60 gives c4,ff,ff,ff.
  put(static_cast<std::uint32_t>(bias), 4);
  put(static_cast<std::uint32_t>(standardBias), 4);
  put(static_cast<std::uint32_t>(daylightBias), 4);
  // Each date is eight 2-byte fields; of these, only standardMonth and daylightHour come from the
  // caller.
  for (int field : {0, standardMonth, 0, 1, 2, 0, 0, 0}) put(static_cast<std::uint32_t>(field), 2);
  for (int field : {0, 3, 0, 2, daylightHour, 0, 0, 0}) put(static_cast<std::uint32_t>(field), 2);
  return "[HKEY_LOCAL_MACHINE\\Time Zones\\Mountain Standard Time]\nTZI = hex:" + hex + "\n";
}
