// Phone times and local times in a zone three hours east of UTC (no summer time),
// and in one with summer time.
#include <gtest/gtest.h>

#include <string>

#include "obex/folder_listing.h"
#include "obex/obex_local_time.h"
#include "obex/obex_packet.h"
#include "scoped_time_zone.h"

namespace {

std::string Text(const TSystemTime& t) { return t.wYear ? FormatObexTime(t).substr(0, 15) : std::string("none"); }

TEST(ObexLocalTime, PhoneTextsAsLocalTime) {
    const TScopedTimeZone east("XYZ-3");
    struct TCase {
        const char* text;
        const char* local;
    } const cases[] = {
        {"20070305T140709Z", "20070305T170709"},
        {"20070305T140709", "20070305T140709"},   // no Z: the phone's own time, kept
        {"20071231T230000Z", "20080101T020000"},  // over the year's end
        {"20080228T220000Z", "20080229T010000"},  // onto a leap day
        {"20071399T000000Z", "none"},             // no time stays no time
        {"2007", "none"},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.local, Text(LocalTimeFromObexText(c.text))) << c.text;
    TSystemTime local{};
    local.wYear = 2008; local.wMonth = 1; local.wDay = 1; local.wHour = 2;
    EXPECT_EQ("20071231T230000Z", ObexTextFromLocalTime(local));
    EXPECT_EQ("00000000T000000Z", ObexTextFromLocalTime(TSystemTime{}));
    EXPECT_EQ("20070305T170709", Text(LocalTimeFromObexSeconds(1173103629u)));
}

#ifndef _WIN32
// The Windows C library takes summer time from the system's zone, never from a rule
// in TZ, so this one is checked natively only.
TEST(ObexLocalTime, SummerTimeIsTheLibrarysToKnow) {
    // Central European: UTC+1, summer UTC+2 from the last Sunday of March.
    const TScopedTimeZone central("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ("20070115T130000", Text(LocalTimeFromObexText("20070115T120000Z")));
    EXPECT_EQ("20070715T140000", Text(LocalTimeFromObexText("20070715T120000Z")));
    TSystemTime july{};
    july.wYear = 2007; july.wMonth = 7; july.wDay = 15; july.wHour = 14;
    EXPECT_EQ("20070715T120000Z", ObexTextFromLocalTime(july));
}
#endif

TEST(ObexLocalTime, ListingsReadAndWriteUtc) {
    const TScopedTimeZone east("XYZ-3");
    const std::string listing =
        "<folder-listing><file name=\"a\" size=\"1\" modified=\"20080102T230405Z\"/>"
        "<file name=\"b\" size=\"1\" modified=\"20080102T230405\"/></folder-listing>";
    TFolderListItemArray items;
    ReadFolderListing(reinterpret_cast<const uint8_t*>(listing.data()), listing.size(), items);
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ("20080103T020405", Text(items[0].Modified));
    EXPECT_EQ("20080102T230405", Text(items[1].Modified));
    std::string written;
    WriteFolderListing({items[0]}, written);
    EXPECT_NE(std::string::npos, written.find("modified=\"20080102T230405Z\"")) << written;
}

}  // namespace
