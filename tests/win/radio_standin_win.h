// What the Windows programs that test the Microsoft Bluetooth stack share: the
// bthprops.cpl stand-in placed where the stack loads it from, and the simulated
// radio's world written where the Winsock stand-in reads it.
#pragma once

#include <gtest/gtest.h>

#include "common/win32_api.h"

#include <fstream>
#include <memory>
#include <string>

#include "bluetooth/win/ms/bluetooth_ms_win.h"
#include "radiosim/simulated_radio.h"
#include "win/test_support_win.h"

namespace link_test {

// Copies the stand-in the run script names (VANTREL_BTMS_STANDIN) to the system
// folder's bthprops.cpl: the stack loads the library from there by full path.
inline void PlaceBthpropsStandIn(const char* runScript) {
    const std::string path = Env("VANTREL_BTMS_STANDIN");
    ASSERT_FALSE(path.empty()) << "run through " << runScript;
    const std::wstring standin(path.begin(), path.end());
    ASSERT_TRUE(::CopyFileW(standin.c_str(), SystemLibraryPath(L"bthprops.cpl").c_str(), FALSE))
        << "cannot place the stand-in, error " << ::GetLastError();
}

// Writes `world` to `fileName` in the temporary folder (its path in `worldPath`),
// names the file to the Winsock stand-in (VANTREL_RADIOSIM_WORLD) and opens the
// simulated radio over it: null, with `error` set, when it cannot be opened.
inline std::shared_ptr<TSimulatedRadio> OpenRadioWorld(const std::string& fileName, const std::string& world,
                                                       std::string& worldPath, std::string& error) {
    worldPath = TempFolder() + fileName;
    {
        std::ofstream out(worldPath, std::ios::binary | std::ios::trunc);
        out << world;
    }
    if (!::SetEnvironmentVariableA("VANTREL_RADIOSIM_WORLD", worldPath.c_str())) {
        error = "cannot set VANTREL_RADIOSIM_WORLD, error " + std::to_string(::GetLastError());
        return nullptr;
    }
    return TSimulatedRadio::Open(worldPath, error);
}

}  // namespace link_test
