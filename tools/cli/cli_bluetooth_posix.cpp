// The Linux build's Bluetooth: the simulated radio of --radio FILE only (tests and
// the demo); there is no system stack to bind here.
#include "cli_bluetooth.h"

#include "cli_app.h"
#include "radiosim/simulated_radio.h"

std::unique_ptr<TBluetoothStack> CliBluetoothStack(const TCliOptions& options, std::string& error) {
    if (options.radioWorld.empty()) {
        error = "this build has no Bluetooth stack of the system; --radio FILE uses the simulated radio";
        return nullptr;
    }
    std::shared_ptr<TSimulatedRadio> radio = TSimulatedRadio::Open(options.radioWorld, error);
    if (!radio) return nullptr;
    return std::make_unique<TSimulatedRadioStack>(std::move(radio));
}
