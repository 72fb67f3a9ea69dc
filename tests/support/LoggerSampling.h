#pragma once
// When the logging service begins to sample, it writes this run's cells-written counter into the
// live-data block, a second after it publishes its Peano order. A block made before the service
// starts, holding -1 there (the plotter's counter reset), shows that moment: a feed that begins
// earlier loses its first seconds, and one that waits a fixed time loses them on a busy machine.

#include <chrono>
#include <cstdint>

#include "Common/livedata/ShipDataX.h"
#include "support/ChildProgram.h"

namespace testsupport {

class LoggerSamplingMark {
public:
    // Before the service starts, in the shared-memory namespace the service uses.
    LoggerSamplingMark() { made_ = block_.CreateVesselData() && block_.SetIntChannel(kCounter, -1); }

    bool Made() const { return made_; }

    // Whether the service sampled within the limit: the counter no longer -1.
    bool Began(std::chrono::seconds limit = std::chrono::seconds(90)) {
        return WaitUntil([this] {
            std::int32_t counter = -1;
            return block_.GetIntChannel(kCounter, counter) && counter != -1;
        }, limit, std::chrono::milliseconds(20));
    }

private:
    static constexpr int kCounter = 106;
    TShipData block_;
    bool made_ = false;
};

}  // namespace testsupport
