#pragma once

namespace quarrick
{
/** In the Standalone app on Linux, makes SIGTERM (a logout, `kill`, a session manager) and SIGINT
    (Ctrl+C) quit the way closing the window does, saving the settings first. Does nothing in
    plug-in builds; safe to call more than once. Message thread only. */
void quitStandaloneOnTermination();
} // namespace quarrick
