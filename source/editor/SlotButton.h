#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One Vault slot in the slot list: a radio text button that also takes dropped audio files and
// hands its slot to the host as a WAV file when dragged more than 7 pixels. Message thread only.
class SlotButton : public juce::TextButton,
                   public juce::FileDragAndDropTarget
{
public:
    SlotButton();

    std::function<void()> onPopupClick; // right-click or control-click: the slot menu
    std::function<juce::File()> getDragFile; // written on demand when a drag-out starts
    std::function<void (const juce::StringArray&)> onFilesDropped;

    bool isDraggingOut() const { return dragging; }

    static bool isAudioFile (const juce::String& path);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

private:
    bool popupPress = false; // this press opened the menu: no click, no drag
    bool dragTried = false; // one drag-out attempt per press; the press then is no click
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotButton)
};

/** What a slot's entry in the Vault list shows. */
struct SlotView
{
    int status = 0; // 0 empty, 1 source, 3 printed, 4 file missing
    juce::String name;
    int numSamples = 0;
    double sampleRate = 0.0;
};

/** "3  —", "3  Vox   MISSING FILE", "3  Vox   2.5s  Source". */
juce::String slotButtonText (int index, const SlotView& slot, bool printBank);

/** A slot that holds something or remembers a file: it can be selected, dragged and discarded. */
inline bool slotHoldsSomething (const SlotView& slot) { return slot.status != 0; }
