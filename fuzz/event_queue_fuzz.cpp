// The queue file of usage events, which any program of the user's may have written.
#include <deque>

#include "fuzz/fuzz_support.h"
#include "host/json_text.h"
#include "telemetry/telemetry_service.h"

using namespace kelvano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto read = TelemetryEvent::readQueue(fuzz::text(data, size));
    if (!read)
        return 0;
    // What was read is written back and reads the same: nothing changes on the way through.
    const std::deque<TelemetryEvent> events(read->events.begin(), read->events.end());
    const std::string written = TelemetryEvent::queueText(events);
    const auto again = TelemetryEvent::readQueue(written);
    fuzz::expect(again.ok(), "the queue this app writes reads back", written);
    fuzz::expect(again->skipped == 0, "every event this app writes reads back", written);
    fuzz::expect(again->events == read->events, "events read back unchanged", written);
    for (const auto& event : read->events)
        jsonText(event.toPayloadJSON("kelvano-claude"));
    return 0;
}
