// The custom watermark text a print dialog sends in the raw option string, and how it is told
// apart from the printer's standard watermark codes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The value of key in the raw option string (argument 5), by the "=Custom." rule; at most
// size - 1 bytes. found tells whether the key and an "=" were there.
std::string extractCustomOptionText(std::string_view options, std::string_view key, size_t size,
                                    bool *found = nullptr);

// False for the printer's standard watermark codes, true for anything else (even empty).
bool isCustomWatermarkText(std::string_view text);
