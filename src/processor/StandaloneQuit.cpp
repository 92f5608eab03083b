#include "StandaloneQuit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <csignal>
#endif

namespace quarrick
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    volatile std::sig_atomic_t terminationRequested = 0;

    extern "C" void onTermination (int) { terminationRequested = 1; }

    /** A signal handler may only set a flag; the quit itself happens on the message thread. */
    class TerminationWatcher final : private juce::Timer, private juce::DeletedAtShutdown
    {
    public:
        TerminationWatcher() { startTimer (100); }

    private:
        void timerCallback() override
        {
            if (terminationRequested == 0)
                return;

            stopTimer();
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }
    };
} // namespace

void quitStandaloneOnTermination()
{
    static bool installed = false;
    if (installed || ! juce::JUCEApplicationBase::isStandaloneApp())
        return;

    installed = true;
    new TerminationWatcher(); // owned and deleted by JUCE at shutdown (DeletedAtShutdown)

    struct sigaction action
    {};
    action.sa_handler = onTermination;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
    // JUCE's own Ctrl+C handler ends the event loop without saving; this one saves first.
    sigaction (SIGINT, &action, nullptr);
}
#else
void quitStandaloneOnTermination()
{}
#endif
} // namespace quarrick
