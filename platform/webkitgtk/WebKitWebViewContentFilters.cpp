// SPDX-License-Identifier: MIT
// WebKitWebView: the content filters that keep subresources to the access list.
#include "platform/webkitgtk/WebKitWebView.h"

#include "platform/foundation/CallbackGuard.h"
#include "platform/webkitgtk/ContentRules.h"
#include "platform/webkitgtk/WebKitWebViewPrivate.h"

#include <fmt/format.h>
#include <filesystem>
#include <utility>
#include <webkit2/webkit2.h>

namespace platform {

using webkit_internal::waitFor;

namespace {

// One asynchronous compilation of a content filter into the view's store.
struct FilterCompilation {
    // Weak, so a compilation still pending never keeps the view alive. Only the access list's
    // compilation sets it; the refusing filter's stays empty and gets no finished callback.
    std::weak_ptr<View> view;
    // The view's m_filterRequest value when this compilation started; apply compares it with the
    // current value to skip a list that has since been replaced.
    unsigned long request { 0 };
    bool done { false };
    WebKitUserContentFilter* filter { nullptr };
    std::string error;
    std::function<void(FilterCompilation&)> finished; // set while someone waits no more
    // Drops the reference that the save call returned. Anyone who keeps the filter takes its own
    // reference, as installBlockingFilter does.
    ~FilterCompilation()
    {
        if (filter)
            webkit_user_content_filter_unref(filter);
    }
};

// The heap-held shared_ptr copy keeps the compilation alive until WebKit's callback runs, even
// after every caller has let go. The callback takes ownership of it and frees it.
void startFilterCompilation(WebKitUserContentFilterStore* store, const std::string& identifier, const std::string& json,
    std::shared_ptr<FilterCompilation> compilation, GCancellable* cancellable)
{
    GBytes* source = g_bytes_new(json.data(), json.size());
    webkit_user_content_filter_store_save(
        store, identifier.c_str(), source, cancellable,
        [](GObject* store, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<FilterCompilation>> owner(
                static_cast<std::shared_ptr<FilterCompilation>*>(data));
            auto& compilation = **owner;
            GError* error = nullptr;
            compilation.filter
                = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
            if (error) {
                // Any failure leaves filter null and error non-empty.
                compilation.error = error->message ? error->message : "failed";
                g_error_free(error);
            }
            // done is set before finished runs. Exchanging finished out of the struct makes it run
            // at most once.
            compilation.done = true;
            if (auto finished = std::exchange(compilation.finished, nullptr))
                guardCallback("WebKitWebView content filter", [&] { finished(compilation); });
        },
        new std::shared_ptr<FilterCompilation>(std::move(compilation)));
    g_bytes_unref(source);
}

} // namespace

// Creates the temporary folder and store once per view. On failure m_filterStore stays null, so
// the next call tries again.
bool WebKitWebView::ensureFilterStore()
{
    if (m_filterStore)
        return true;
    GError* error = nullptr;
    gchar* folder = g_dir_make_tmp("trellis-content-filters-XXXXXX", &error);
    if (!folder) {
        m_log.format("WebKitWebView: no folder for the content filter: {}", error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    m_filterFolder = folder;
    m_filterStore = webkit_user_content_filter_store_new(folder);
    g_free(folder);
    return true;
}

// The refusing filter is compiled on the first call only, waiting at most kFilterCompileTimeout. A
// timed-out compilation has done false, which is logged as "timed out". Every call then adds the
// cached filter to the manager.
bool WebKitWebView::installBlockingFilter()
{
    if (!m_blockingFilter) {
        // Refuses every http(s) and ws(s) subresource. Small: it compiles in
        // a few milliseconds, once per view.
        auto compilation = std::make_shared<FilterCompilation>();
        startFilterCompilation(m_filterStore, "trellis-refuse-all", contentBlockerRules({}), compilation, nullptr);
        waitFor(compilation, kFilterCompileTimeout);
        if (!compilation->filter) {
            m_log.format("WebKitWebView: the refusing content filter did not compile: {}",
                compilation->done ? compilation->error : std::string("timed out"));
            return false;
        }
        m_blockingFilter = webkit_user_content_filter_ref(compilation->filter);
    }
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(m_view), m_blockingFilter);
    return true;
}

void WebKitWebView::setSubresourceAllowListImpl(const std::optional<std::vector<SubresourceAllowRule>>& rules)
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    webkit_user_content_manager_remove_all_filters(content);
    // For example, list A starts as request 1 and is still compiling when list B starts as 2. When
    // A finishes, apply sees 2 != 1 and leaves B's state alone.
    const unsigned long request = ++m_filterRequest; // an earlier list still compiling is not applied
    if (m_filterCancellable) {
        g_cancellable_cancel(m_filterCancellable);
        g_object_unref(std::exchange(m_filterCancellable, nullptr));
    }
    // With no list, or no store, no filter is left in the manager.
    if (!rules || !ensureFilterStore())
        return;

    for (const auto& rule : *rules) {
        for (const auto& pattern : rule.pathPatterns) {
            // This only logs; the pattern still goes unchanged into contentBlockerRules.
            if (pathWildcardRuns(pattern) > kMaxPathWildcardRuns)
                m_log.format("WebKitWebView: an access entry's path has more than {} wildcards; the subresources "
                             "it would allow are refused: {}",
                    kMaxPathWildcardRuns, pattern);
        }
    }

    // Fail closed: until the list's own filter is in place, every http(s)
    // and ws(s) subresource is refused.
    if (!installBlockingFilter())
        m_log.write("WebKitWebView: subresources are not filtered until the access list's filter is in place");

    auto compilation = std::make_shared<FilterCompilation>();
    compilation->view = weak_from_this();
    compilation->request = request;
    m_filterCancellable = g_cancellable_new();
    // The identifier includes the request number, so concurrent compilations never share a name in
    // the store.
    startFilterCompilation(m_filterStore, fmt::format("trellis-access-list-{}", request), contentBlockerRules(*rules),
        compilation, m_filterCancellable);
    // Usually done before the first load: wait a little, then let it finish
    // on its own.
    if (m_filterWaitSeconds > 0)
        waitFor(compilation, m_filterWaitSeconds);
    // Runs either right here or later from the save callback, with the same checks either way.
    auto apply = [](FilterCompilation& done) {
        auto self = std::static_pointer_cast<WebKitWebView>(done.view.lock());
        if (!self || self->m_filterRequest != done.request)
            return;
        // The request matches, so this cancellable belongs to this compilation, and it is no
        // longer needed.
        if (self->m_filterCancellable)
            g_object_unref(std::exchange(self->m_filterCancellable, nullptr));
        if (!done.filter) {
            self->m_log.format("WebKitWebView: the content filter did not compile ({}); http(s) and ws(s) "
                               "subresources stay refused",
                done.error);
            return;
        }
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(self->m_view);
        // Removes the refusing filter so that only the list's own filter remains.
        webkit_user_content_manager_remove_all_filters(content);
        webkit_user_content_manager_add_filter(content, done.filter);
    };
    if (compilation->done) {
        apply(*compilation);
        return;
    }
    m_log.write("WebKitWebView: the content filter is still compiling; http(s) and ws(s) subresources are refused "
                "until it is in place");
    // If the wait ran out, the save callback calls apply once the compilation finishes. Until then
    // the refusing filter, if it was installed, stays in place.
    compilation->finished = apply;
}

} // namespace platform
