#pragma once

#include "../plugin/VaultTestSupport.h"
#include "../support/MessagePump.h"
#include "PluginEditor.h"

#include <memory>

// A processor prepared at 48 kHz with its window open, the Vault's folders in a
// scratch folder for the rig's life. Message thread only. The window closes
// first, then the processor goes, then the folders are restored and removed.
struct EditorRig
{
    struct FoldersInScratch
    {
        explicit FoldersInScratch (const vaulttest::ScratchDir& s) { setVaultBaseDirOverride (s / "base"); }
        ~FoldersInScratch() { setVaultBaseDirOverride ({}); }
    };

    vaulttest::ScratchDir scratch;
    FoldersInScratch folders { scratch };
    RevenantProcessor processor;
    std::unique_ptr<RevenantEditor> editor;

    EditorRig()
    {
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<RevenantEditor> (processor);
    }

    ~EditorRig()
    {
        editor.reset();
        rvtest::pumpMessages();
    }
};
