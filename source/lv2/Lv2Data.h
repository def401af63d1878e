#pragma once

#include <map>
#include <string>

// Our corrections to the framework's generated LV2 data, applied to the
// bundle after it is written (the framework's files stay as they are). Pure
// text functions; any thread.
namespace lv2data
{
// dsp.ttl: every parameter's scale points in its own range (the framework
// writes them in 0..1), every number a decimal (the parameters are floats),
// and lv2:default the value a fresh instance holds (`freshValues`, plain
// values by parameter ID), so a host shows the real values from the start.
std::string correctPluginData (const std::string& ttl, const std::map<std::string, float>& freshValues);

// ui.ttl: the window is resizable, so it does not claim ui:noUserResize (a
// host that reads the claim would never follow a resize of the window).
std::string correctUiData (const std::string& ttl);

// A number as a Turtle decimal literal ("3.0", "0.25", "-24.0").
std::string decimal (double value);
} // namespace lv2data
