#pragma once

#include "core/HostCapture.h"
#include "vault/Vault.h"
#include "vault/VaultWriters.h"

// Moves a finished host capture into the active source slot (message thread,
// after captureFinished was exchanged with false). Takes the Vault's render
// lock for the whole move, writes the take as "Capture_<local time>.wav" into
// the Captures folder with its sidecar, and returns the status line: "Reached
// 60 s limit" or "Captured to Source N". Returns "" when the capture is empty
// and nothing was moved. The sidecar's capture context, selection and sample
// rate are taken from the capture and the Vault; the rest of `sidecar` is used
// as given.
juce::String commitFinishedCapture (Vault& vault, HostCapture& capture, SidecarInfo sidecar);

// The sidecar's capture context and selection: what the capture recorded and
// the Vault's current selection.
void fillCaptureContext (SidecarInfo& sidecar, const HostCapture::FinishedCapture& finished, const Vault& vault);
