#pragma once

#include <memory>

#include "scoped_env.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"

namespace trobe::test
{
// A live instance's take tuner at 48 kHz with its capture buffer, its profile kept in the test's
// own folder.
class TunerWithCapture : public TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        profile = std::make_unique<ScopedEnv> ("KAVRO_PROFILE_DIR", root.getChildFile ("home").getFullPathName().toStdString());
        proc = std::make_unique<VoixProcessor> (true);
        tuner = proc->takeTuner();
        tuner->prepare (48000.0);
        ASSERT_TRUE (tuner->ensureCaptureBuffer());
    }

    void TearDown() override
    {
        proc.reset();
        waitForStragglers(); // before the environment changes under a worker that outlived the close
        profile.reset();
        TempDataDir::TearDown();
    }

    std::unique_ptr<ScopedEnv> profile;
    std::unique_ptr<VoixProcessor> proc;
    TakeTuner* tuner = nullptr;
};
} // namespace trobe::test
