// The start-up command line: four switches, each keeping one Bluetooth stack's
// support from being started. Every other argument is ignored.
#pragma once

#include <string>
#include <vector>

struct TStackSwitches {
    bool microsoft = true;   // "-nobtms"
    bool widcomm = true;     // "-nobtwc"
    bool blueSoleil = true;  // "-nobtbs"
    bool toshiba = true;     // "-nobtts"
};

// `arguments` are the program's arguments without the program name; compared with
// the switches ignoring ASCII case, in any order.
TStackSwitches ParseStackSwitches(const std::vector<std::u16string>& arguments);
