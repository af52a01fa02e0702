/*
 * Gives the scaled editor base the processor and the panel's design size.
 */
#include "key/key_editor.h"

KeyEditor::KeyEditor (trobe::ProcessorBase& processor)
    : trobe::ui::ScaledEditor<KeyPanel> (processor, designWidth, designHeight)
{
}

KeyEditor::~KeyEditor() = default;
