/*
 * Picks the cable a --nokia-usb text names and formats one nokiacables line. Cable numbers are
 * 1-based in the text and in the lines but 0-based as an index, so CliChooseNokiaCable subtracts
 * one and CliNokiaCableLine adds one.
 */
#include "cli_nokia_usb.h"

#include <cstdlib>

bool CliChooseNokiaCable(const std::string& text, const std::vector<TNokiaCableRecord>& cables, size_t& index,
                         std::string& error) {
    if (text == "auto") {
        for (size_t i = 0; i < cables.size(); ++i) {
            if (cables[i].obexCount > 0) {
                index = i;
                return true;
            }
        }
        error = "no Nokia USB cable with an OBEX interface found";
        return false;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 10);
    // Trailing text and 0 are refused here. For example, "2x" fails here, while "3" with two
    // cables fails below.
    if (text.empty() || end == nullptr || *end != '\0' || number == 0) {
        error = "--nokia-usb needs a cable number as nokiacables lists it, or auto";
        return false;
    }
    if (number > cables.size()) {
        error = "no Nokia USB cable " + text + " (" + std::to_string(cables.size()) + " found)";
        return false;
    }
    index = number - 1;
    return true;
}

std::string CliNokiaCableLine(size_t index, const TNokiaCableRecord& cable, uint16_t modemPort) {
    // For example, a cable with no OBEX interface whose modem is on port 5 shows "COM5".
    const std::string road = cable.obexCount > 0 ? "usb" : modemPort != 0 ? "COM" + std::to_string(modemPort) : "-";
    return std::to_string(index + 1) + "\t" + road + "\t" + std::to_string(cable.obexCount) + "\t" + cable.phoneName;
}
