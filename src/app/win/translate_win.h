// The interface language: every text the user sees passes through Tr(), the
// translation of its English text in the chosen catalogue, or the English text
// itself when there is no catalogue or no translation. Window thread only.
#pragma once

#include <string>

#include "app/mo_catalog.h"
#include "common/vantrel_types.h"
#include "ui/win32_api.h"

// Makes `catalog` the interface language (an empty catalogue: English).
void SetInterfaceCatalogue(TMoCatalog catalog);

// The translation of `english`; the returned text lives until the language changes.
const wchar_t* Tr(const wchar_t* english);
std::wstring Tr(const std::wstring& english);

// The log's text for a result in the interface language; the system's own message
// for an error and numbers are kept as they come.
std::wstring TrResult(OBEXResult code);

// Marks an English text kept in a table or handed to a helper that translates it
// where it is shown; the text itself comes back. The catalogue check
// (tools/interface-texts) finds the interface texts by Tr and this mark.
constexpr const wchar_t* TrLater(const wchar_t* english) { return english; }

// Translates the texts of a window and its children (a dialog made from a template)
// and of a menu with its sub-menus, in place.
void TranslateWindowTree(HWND window);
void TranslateMenuTree(HMENU menu);
