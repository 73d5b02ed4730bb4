#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/automation/cursoragent/CursorAgent.h"
#include "app/automation/cursoragent/CursorAgentTranscripts.h"
#include "tests/app/automation/cursoragent/FakeCursorAgent.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/base/ManualClock.h"

// A fake cursor-agent behind the real runner and transcripts, on a clock that stands at
// 2026-03-01 09:15:02.042 UTC (17:15:02 in Shanghai, the zone of the test), so transcript names
// and times are known in advance: "<day()>/171502_042_<label>.txt".
struct CursorAgentHarness {
    static constexpr double kStartUnixSeconds = 1772356502.042;

    std::filesystem::path transcriptFolder() const {
        return fake.home() / ".local/share/Pimo/cursor-agent-transcripts";
    }
    std::filesystem::path day() const { return transcriptFolder() / "2026-03-01"; }

    pimo::testing::ScopedTimeZone zone{"Asia/Shanghai"};
    pimo::testing::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", std::nullopt};
    FakeCursorAgent fake;
    LogCapture logs;
    corvane::ManualClock clock{corvane::Date::fromUnixSeconds(kStartUnixSeconds)};
    pimo::CursorAgentRunner runner{fake.options()};
    pimo::CursorAgentTranscripts transcripts{pimo::CursorAgentTranscripts::defaultFolder(), clock};
    std::shared_ptr<pimo::CursorAgent> agent = std::make_shared<pimo::CursorAgent>(runner, transcripts, clock);
};
