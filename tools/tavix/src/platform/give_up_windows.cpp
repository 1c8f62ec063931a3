#include <cstdio>
#include <string>

#include "exit_status.h"
#include "host/text/shown.h"
#include "platform/give_up.h"
#include "platform/notice_context.h"
#include "platform/watchdog.h"
#include "writing/file_system.h"

namespace tavix::tool {

using host::printable;

std::string give_up_help() {
    return "end the run when a fit is still running after S seconds (a fit cannot be stopped alone here: nothing is "
           "written, exit status " +
           std::to_string(code(ExitStatus::noResult)) + ")";
}

// The DLL has no cancel flag: a call that runs too long ends the whole run,
// said on standard error, before anything is put in place.
bool run_within(double seconds, const std::function<void(const volatile int* cancel)>& call) {
    const NoticeContext* context = NoticeContext::current();
    const std::string where = context ? context->text() : "tavix";
    Watch w{deadline_after(seconds), [&] {
                std::fprintf(stderr,
                             "%s: the fit ran longer than %g s (--give-up-after) and cannot be stopped alone "
                             "here: the run ends, nothing written\n",
                             printable(where).c_str(), seconds);
                files::end_now(ExitStatus::noResult);
            }};
    watch(w);
    call(nullptr);
    forget(w);
    return true;
}

}  // namespace tavix::tool
