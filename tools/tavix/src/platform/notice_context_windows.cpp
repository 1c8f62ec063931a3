#include "platform/notice_context.h"

namespace tavix::tool {

namespace {

thread_local const NoticeContext* innermost = nullptr;

}  // namespace

// The library shows its notices in a message box, which names the routine;
// the context only names the work (as a give-up does).
NoticeContext::NoticeContext(std::string context) : context_(std::move(context)), outer_(innermost) {
    innermost = this;
}
NoticeContext::~NoticeContext() { innermost = outer_; }

const NoticeContext* NoticeContext::current() { return innermost; }

}  // namespace tavix::tool
