#pragma once

#include "key/key_panel.h"
#include "ui/scaled_editor.h"

// Kavro Key's window: the key panel at its 760 x 480 design size, shown scaled to the window
// (zoom 0.7..1.8 kept as "uiZoom"; 608 x 384 at 100 %). Message thread.
class KeyEditor : public trobe::ui::ScaledEditor<KeyPanel>
{
public:
    static constexpr int designWidth = KeyPanel::designWidth, designHeight = KeyPanel::designHeight;

    explicit KeyEditor (trobe::ProcessorBase& processor);
    ~KeyEditor() override;
};
