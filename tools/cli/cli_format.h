// What vantrel-cli prints for a parsed listing and for the device information:
// one line per record, fields separated by tabs, so that scripts can cut them.
// Portable.
#pragma once

#include <string>
#include <vector>

#include "obex/folder_listing.h"

// "YYYY-MM-DD hh:mm:ss" as the phone gave it (no zone conversion), or "-" for no date.
std::string FormatListingTime(const TSystemTime& time);

// User, group and other permissions as three "rwd" triplets with "-" for a missing
// right ("rwdr--r--"); "-" when the listing gave none at all.
std::string FormatPermissions(uint8_t user, uint8_t group, uint8_t other);

// The `ls` line of one record, without the line break; empty for the parent
// folder, which is not printed. Columns by kind:
//   d, f, p, ?   KIND SIZE MODIFIED PERMISSIONS NAME
//   m            m HANDLE DATE SENDER SUBJECT     (SENDER: "name <address>")
//   v            v HANDLE NAME
std::string FormatListingLine(const TFolderListItem& item);

// "Name: value" lines of the device-information tree, each ended by "\n".
std::string FormatPropertyLines(const std::vector<TPropertyNode>& nodes);
