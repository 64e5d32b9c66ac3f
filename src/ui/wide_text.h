// UTF-8 <-> UTF-16 at the Win32 calls.
#pragma once

#include <string>

#include "ui/win32_api.h"

inline std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    // The first call, with no buffer, returns the UTF-16 length needed; passing text.size() means
    // no terminator is counted or written.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A failed size query yields an empty string.
    if (size <= 0) return {};
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

inline std::string Utf8FromWide(const std::wstring& text) {
    if (text.empty()) return {};
    // Same two passes: the size first, then the fill.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                          nullptr);
    return narrow;
}

// Portable code holds wide text as UTF-16 (std::u16string); on Windows wchar_t is the
// same 16-bit code unit.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
// Each 16-bit unit is copied as is, so surrogate pairs pass through unchanged.
inline std::wstring WideFromU16(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
inline std::u16string U16FromWide(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
