#pragma once

#include "foundation/texts.h"
#include "tests/foundation/temp_data_dir.h"
#include "ui/palette.h"

namespace trobe::test
{
// A view test: its own data folder, the suite's look in the first theme, and a language the
// next test reads again.
class ViewTest : public TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        trobe::ui::applyTheme (0);
    }

    void TearDown() override
    {
        trobe::LanguageCache::instance().forget();
        TempDataDir::TearDown();
    }
};
} // namespace trobe::test
