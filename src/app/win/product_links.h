// The product's web pages, opened in the user's browser.
#pragma once

inline constexpr const wchar_t* kProductSiteUrl = L"https://vantrel.org/";
inline constexpr const wchar_t* kHelpUrl = L"https://vantrel.org/help/";
inline constexpr const wchar_t* kReportBugsUrl = L"https://vantrel.org/contact/";
inline constexpr const wchar_t* kDonateUrl = L"https://vantrel.org/donate/";
// Where "Check for Update..." sends the user when a newer version is out.
inline constexpr const wchar_t* kDownloadUrl = L"https://vantrel.org/download/";

// Opens `url` in the default browser; false when the shell could not.
bool OpenInBrowser(void* ownerWindow, const wchar_t* url);
