#include <cstdio>

#include "Tavix_Lib.h"
#include "platform/notice_context.h"

namespace tavix::tool {

namespace {

thread_local const NoticeContext* innermost = nullptr;

// One line per notice, written at once, so that the notices of work on
// other threads do not mix within a line.
void print_notice(const char* text, const char* caption, void* context) {
    std::fprintf(stderr, "%s: %s: %s\n", static_cast<const NoticeContext*>(context)->text().c_str(), caption, text);
}

void install(const NoticeContext* context) {
    tavix_set_notice_sink(context ? print_notice : nullptr, const_cast<NoticeContext*>(context));
}

}  // namespace

NoticeContext::NoticeContext(std::string context) : context_(std::move(context)), outer_(innermost) {
    innermost = this;
    install(this);
}

NoticeContext::~NoticeContext() {
    innermost = outer_;
    install(outer_);
}

const NoticeContext* NoticeContext::current() { return innermost; }

}  // namespace tavix::tool
