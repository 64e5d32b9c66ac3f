// What vantrel-cli prints for a parsed listing and for the device information:
// one line per record, fields separated by tabs, so that scripts can cut them.
// Portable.
#pragma once

#include <cstdint>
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

// A byte count as people read it: "512 bytes", "1.5 KB", "3.0 MB", "1.2 GB"
// (1024-based, the tenth cut, not rounded).
std::string FormatByteCount(int64_t bytes);

// The progress line of a transfer: "1.5 MB of 3.0 MB (50%), 750.0 KB/s". Without
// "of ..." and the percentage when the size is not known (total below 0) or 0;
// without the speed before any time has passed.
std::string FormatTransferProgress(int64_t done, int64_t total, uint64_t elapsedMs);

// "Name: value" lines of the device-information tree, each ended by "\n".
std::string FormatPropertyLines(const std::vector<TPropertyNode>& nodes);
