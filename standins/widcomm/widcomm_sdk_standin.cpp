// A stand-in "WidcommSdk.dll" for the tests' Wine prefix: the Widcomm kit over the
// simulated radio (radio_kit.h), whose description file's path comes from
// VANTREL_RADIOSIM_WORLD, which only the stand-ins read. Never shipped.
#include "common/win32_api.h"

#include <memory>
#include <string>

#include "widcomm/radio_kit.h"

extern "C" __declspec(dllexport) TKit* WidcommKitCreate() {
    char path[1024] = {};
    const DWORD length = ::GetEnvironmentVariableA("VANTREL_RADIOSIM_WORLD", path, sizeof path);
    if (length == 0 || length >= sizeof path) return nullptr;
    std::string error;
    std::shared_ptr<TSimulatedRadio> radio = TSimulatedRadio::Open(path, error);
    if (!radio) return nullptr;
    // The kit lives as long as the process that asked for it.
    return CreateRadioKit(std::move(radio)).release();
}
