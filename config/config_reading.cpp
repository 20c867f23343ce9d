#include "config/config_files.h"

ConfigReading ReadConfiguration(const PathBytes& folder, const QLocale& locale)
{
    ConfigReading reading;
    // Each file is read even when an earlier one failed, so every fault is
    // told at one start.
    auto devices = LoadDeviceList(folder);
    reading.config.devices = std::move(devices.value);
    if (devices.error)
        reading.errors.push_back(*devices.error);
    const auto captions = LoadColumnCaptions(folder, locale);
    reading.config.captions = captions.value;
    if (captions.error)
        reading.errors.push_back(*captions.error);
    const auto period = LoadPollPeriod(folder, locale);
    reading.config.pollPeriodTicks = period.value;
    if (period.error)
        reading.errors.push_back(*period.error);
    return reading;
}
