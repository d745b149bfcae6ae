// SPDX-License-Identifier: MIT
#include "platform/scripted/ScriptedWebView.h"

namespace platform {

namespace {

bool isMainFrame(const UrlRequest& request)
{
    // A request without a main document URL counts as the main frame.
    return !request.mainDocumentUrl || *request.mainDocumentUrl == request.url;
}

Url aboutBlank()
{
    // Parsed once; the result is dereferenced without a check.
    static const Url blank = *Url::parse("about:blank");
    return blank;
}

Error cancelledError()
{
    return Error { kUrlErrorDomain, kUrlErrorCancelled, "cancelled" };
}

} // namespace

std::shared_ptr<ScriptedWebView> ScriptedWebView::create(
    MainLoop& loop, const UserDefaults& defaults, Rect frame, std::string defaultUserAgent)
{
    // The view is owned by a shared_ptr from the start, which weakThis and shared_from_this need.
    return std::shared_ptr<ScriptedWebView>(new ScriptedWebView(loop, defaults, frame, std::move(defaultUserAgent)));
}

ScriptedWebView::ScriptedWebView(MainLoop& loop, const UserDefaults& defaults, Rect frame, std::string defaultUserAgent)
    : WebView(frame)
    , m_loop(loop)
    , m_defaults(defaults)
    , m_defaultUserAgent(std::move(defaultUserAgent))
{
}

std::weak_ptr<ScriptedWebView> ScriptedWebView::weakThis()
{
    // Casts WebView's shared_from_this down; this is valid because create builds every instance.
    return std::static_pointer_cast<ScriptedWebView>(shared_from_this());
}

void ScriptedWebView::clearRecords()
{
    m_loads.clear();
    m_scripts.clear();
}

void ScriptedWebView::answer(const std::string& script, const std::string& result)
{
    // A later answer for the same script text replaces the earlier one.
    m_answers[script] = result;
}

void ScriptedWebView::setEvaluator(std::function<std::optional<std::string>(const std::string& script)> evaluator)
{
    m_evaluator = std::move(evaluator);
}

void ScriptedWebView::removeProperty(WebViewProperty property)
{
    m_missing.insert(property);
    // Dropping the written value makes propertyImpl fall back to the engine defaults below.
    m_properties.erase(property);
}

std::optional<Value> ScriptedWebView::propertyImpl(WebViewProperty property) const
{
    // A written value takes precedence over every default.
    if (auto found = m_properties.find(property); found != m_properties.end())
        return found->second;
    // The engine's own settings until something is written.
    switch (property) {
    case WebViewProperty::ScalesPageToFit:
    case WebViewProperty::AllowsInlineMediaPlayback:
    case WebViewProperty::SuppressesIncrementalRendering:
        return Value(false);
    case WebViewProperty::MediaPlaybackRequiresUserAction:
    case WebViewProperty::ScrollBounces:
    case WebViewProperty::ScrollsToTop:
    case WebViewProperty::KeyboardDisplayRequiresUserAction:
        return Value(true);
    case WebViewProperty::ScrollDecelerationRate:
        return Value(kNormalDecelerationRate);
    case WebViewProperty::GapBetweenPages:
    case WebViewProperty::PageLength:
        return Value(0.0);
    case WebViewProperty::PaginationBreakingMode:
    case WebViewProperty::PaginationMode:
        return Value(0);
    }
    // Properties not listed above have no value until written.
    return std::nullopt;
}

std::string ScriptedWebView::registeredUserAgent() const
{
    // The registered default wins over the stored object. A non-string value falls back to the
    // engine's default agent.
    auto value = m_defaults.registeredDefault("UserAgent");
    if (!value)
        value = m_defaults.object("UserAgent");
    if (value && value->is_string())
        return value->get<std::string>();
    return m_defaultUserAgent;
}

// --- Loads --------------------------------------------------------------------

void ScriptedWebView::loadRequestImpl(const UrlRequest& request)
{
    // Records the user agent as registered at the moment of the call.
    m_loads.push_back(Load { Load::Kind::Request, request, {}, {}, registeredUserAgent() });
    startTopLevelLoad(request, NavigationType::Other);
}

void ScriptedWebView::loadHtmlStringImpl(const std::string& html, const std::optional<Url>& baseUrl)
{
    m_loads.push_back(Load { Load::Kind::Html, std::nullopt, html, baseUrl, registeredUserAgent() });
    // HTML loads navigate to the base URL, or to about:blank when there is none.
    startTopLevelLoad(UrlRequest(baseUrl ? *baseUrl : aboutBlank()), NavigationType::Other);
}

void ScriptedWebView::goBackImpl()
{
    if (!canGoBackImpl())
        return;
    // Passing the history index makes makePendingCurrent move the index instead of truncating
    // history.
    auto index = m_historyIndex - 1;
    UrlRequest request(m_history[index]);
    m_loads.push_back(Load { Load::Kind::Request, request, {}, {}, registeredUserAgent() });
    startTopLevelLoad(std::move(request), NavigationType::BackForward, index);
}

void ScriptedWebView::goForwardImpl()
{
    if (!canGoForwardImpl())
        return;
    auto index = m_historyIndex + 1;
    UrlRequest request(m_history[index]);
    m_loads.push_back(Load { Load::Kind::Request, request, {}, {}, registeredUserAgent() });
    startTopLevelLoad(std::move(request), NavigationType::BackForward, index);
}

void ScriptedWebView::startTopLevelLoad(
    UrlRequest request, NavigationType type, std::optional<std::size_t> historyIndex)
{
    // A top-level load is its own main document, so isMainFrame holds for it.
    if (!request.mainDocumentUrl)
        request.mainDocumentUrl = request.url;
    // An explicit User-Agent header on the request is kept.
    if (!request.header("User-Agent"))
        request.headers["User-Agent"] = registeredUserAgent();
    // supersedeLoad already bumps the generation. Incrementing again gives this load a value that
    // no earlier posted task carries.
    supersedeLoad(false);
    auto generation = ++m_generation;
    m_inFlight = InFlight { true, false, generation };
    ask(std::make_shared<const UrlRequest>(std::move(request)), type, {}, historyIndex, generation);
}

void ScriptedWebView::supersedeLoad(bool alwaysCancel)
{
    // Only a started load is reported as cancelled, unless alwaysCancel asks to cancel one still
    // awaiting its question.
    bool started = m_inFlight.active && m_inFlight.started;
    bool wasActive = m_inFlight.active;
    m_inFlight = InFlight {};
    ++m_generation;
    if (started || (alwaysCancel && wasActive))
        postError(cancelledError());
}

void ScriptedWebView::ask(std::shared_ptr<const UrlRequest> request, NavigationType type,
    std::function<void(bool)> answered, std::optional<std::size_t> historyIndex,
    std::optional<std::uint64_t> generation)
{
    // The task holds a weak reference, so a destroyed view turns it into a no-op.
    m_loop.post([weak = weakThis(), request = std::move(request), type, answered = std::move(answered), historyIndex,
                    generation] {
        auto self = weak.lock();
        if (!self)
            return;
        // A task from a superseded load does not reach the delegate.
        if (generation && *generation != self->m_generation)
            return;
        bool allowed = true;
        if (auto delegate = self->delegate())
            allowed = delegate->shouldStartLoadWithRequest(*self, *request, type);
        // The caller learns the decision even when the load is later dropped.
        if (answered)
            answered(allowed);
        if (generation && *generation != self->m_generation)
            return; // the delegate began another load meanwhile
        if (!allowed) {
            // A refused load that the view began clears the in-flight record. A refused page
            // navigation leaves the running load alone.
            if (generation)
                self->m_inFlight = InFlight {};
            return;
        }
        // Subframe navigations are asked about only; nothing is loaded for them.
        if (!isMainFrame(*request))
            return;
        if (!generation && self->isInPageNavigation(request->url)) {
            // Only the fragment changes: the page stays, nothing loads.
            self->m_location = request->url;
            return;
        }
        // A navigation the page (the test) asked about ends the load in flight.
        if (!generation) {
            self->supersedeLoad(false);
            self->m_inFlight = InFlight { true, false, ++self->m_generation };
        }
        self->m_pending = request;
        // A load the web view began carries its user agent from then; a
        // navigation of the page takes the one registered now.
        self->m_pendingUserAgent = request->header("User-Agent").value_or(self->registeredUserAgent());
        self->m_pendingHistoryIndex = historyIndex;
        // Without auto-load, the test drives the rest through postStart, postCommit and
        // postFinish.
        if (self->m_autoLoad)
            self->postAutoStart(self->m_generation);
        else
            self->m_inFlight = InFlight {}; // the test drives the rest
    });
}

void ScriptedWebView::postAutoStart(std::uint64_t generation)
{
    m_loop.post([weak = weakThis(), generation] {
        auto self = weak.lock();
        if (!self || generation != self->m_generation)
            return;
        // Marked started before the delegate calls, so a stop or supersede from inside them posts
        // a cancel error.
        self->m_inFlight.started = true;
        self->startAndCommit();
        // Finish comes in a later task, so a load begun in between suppresses it through the
        // generation check.
        self->m_loop.post([weak = std::weak_ptr(self), generation] {
            auto self = weak.lock();
            if (!self || generation != self->m_generation)
                return;
            self->m_inFlight = InFlight {};
            if (auto delegate = self->delegate())
                delegate->webViewDidFinishLoad(*self);
        });
    });
}

bool ScriptedWebView::isInPageNavigation(const Url& url) const
{
    // With no current location, or a target without a fragment, this is never an in-page
    // navigation.
    if (!m_location || !url.fragment())
        return false;
    auto withoutFragment = [](const std::string& text) { return text.substr(0, text.find('#')); };
    return withoutFragment(url.absoluteString()) == withoutFragment(m_location->absoluteString())
        && !(url == *m_location);
}

void ScriptedWebView::startAndCommit()
{
    // Delegate callbacks may drop the last outside reference to the view; this keeps it alive
    // until they return.
    auto protector = shared_from_this();
    // With nothing pending, the delegate still hears didStart but no commit.
    const bool newDocument = makePendingCurrent();
    if (auto delegate = this->delegate())
        delegate->webViewDidStartLoad(*this);
    if (!newDocument)
        return;
    if (auto delegate = this->delegate())
        delegate->webViewDidCommitLoad(*this);
}

bool ScriptedWebView::makePendingCurrent()
{
    if (!m_pending)
        return false;
    // Compares request objects, not URLs. Only a reload of m_current itself leaves history
    // unchanged.
    bool reload = m_pending == m_current;
    documentReplaced();
    m_current = std::move(m_pending);
    m_pending.reset();
    m_location = m_current->url;
    m_currentUserAgent = m_pendingUserAgent;
    // A new entry drops forward history. With [A,B,C] at index 0, loading D gives [A,D] at index
    // 1. An out-of-range back/forward index is treated as a new entry.
    if (m_pendingHistoryIndex && *m_pendingHistoryIndex < m_history.size()) {
        m_historyIndex = *m_pendingHistoryIndex;
    } else if (!reload) {
        if (!m_history.empty())
            m_history.resize(m_historyIndex + 1);
        m_history.push_back(m_current->url);
        m_historyIndex = m_history.size() - 1;
    }
    m_pendingHistoryIndex.reset();
    return true;
}

void ScriptedWebView::stopLoadingImpl()
{
    // A cancel error is posted only when a load was in flight or a pending request had not yet
    // committed.
    bool pending = m_inFlight.active || m_pending;
    m_pending.reset();
    m_pendingHistoryIndex.reset();
    m_inFlight = InFlight {};
    ++m_generation;
    if (pending)
        postError(cancelledError());
}

// --- Test-driven events -----------------------------------------------------------

void ScriptedWebView::postNavigation(UrlRequest request, NavigationType type, std::function<void(bool)> answered)
{
    if (!request.sender)
        request.sender = pageSender(isMainFrame(request));
    // No history index or generation: ask treats this as a page navigation, with in-page and
    // supersede handling.
    ask(std::make_shared<const UrlRequest>(std::move(request)), type, std::move(answered), std::nullopt, std::nullopt);
}

std::optional<std::string> ScriptedWebView::documentOriginImpl() const
{
    return pageSender(true).origin;
}

RequestSender ScriptedWebView::pageSender(bool mainFrame) const
{
    RequestSender sender;
    // shared_from_this is const here; the casts recover a mutable ScriptedWebView pointer for the
    // weak reference.
    sender.webView
        = std::const_pointer_cast<ScriptedWebView>(std::static_pointer_cast<const ScriptedWebView>(shared_from_this()));
    sender.servesBridge = servesBridge();
    sender.mainFrame = mainFrame;
    sender.document = documentGeneration();
    // The location, which may differ from the current request by fragment, takes precedence.
    const auto& document = m_location ? m_location : (m_current ? std::optional<Url>(m_current->url) : std::nullopt);
    // Subframe senders carry no origin.
    if (mainFrame && document)
        sender.origin = originOf(*document);
    return sender;
}

UrlRequest ScriptedWebView::frameRequest(const Url& url) const
{
    UrlRequest request(url);
    // The main document comes from the current request, else from the location; the request's own
    // URL does not affect it.
    if (m_current)
        request.mainDocumentUrl = m_current->url;
    else if (m_location)
        request.mainDocumentUrl = m_location;
    return request;
}

void ScriptedWebView::postReloadQuestion(std::function<void(bool)> answered)
{
    m_loop.post([weak = weakThis(), answered = std::move(answered)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        // With no page loaded there is nothing to reload; the answer is no, and no question is
        // posted.
        if (!self->m_current) {
            if (answered)
                answered(false);
            return;
        }
        // The current request object itself, as the engine asks on a reload.
        self->ask(self->m_current, NavigationType::Reload, std::move(answered), std::nullopt, std::nullopt);
    });
}

void ScriptedWebView::postStart()
{
    m_loop.post([weak = weakThis()] {
        if (auto self = weak.lock())
            self->startAndCommit();
    });
}

void ScriptedWebView::postProvisionalStart()
{
    m_loop.post([weak = weakThis()] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto delegate = self->delegate())
            delegate->webViewDidStartLoad(*self);
    });
}

void ScriptedWebView::postCommit()
{
    m_loop.post([weak = weakThis()] {
        auto self = weak.lock();
        // Without a pending request there is nothing to commit and no callback.
        if (!self || !self->makePendingCurrent())
            return;
        if (auto delegate = self->delegate())
            delegate->webViewDidCommitLoad(*self);
    });
}

void ScriptedWebView::postFinish()
{
    m_loop.post([weak = weakThis()] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto delegate = self->delegate())
            delegate->webViewDidFinishLoad(*self);
    });
}

void ScriptedWebView::postFail(Error error)
{
    postError(std::move(error));
}

void ScriptedWebView::postCancel()
{
    postError(cancelledError());
}

void ScriptedWebView::postError(Error error)
{
    // The error reaches the delegate in a later loop task, not inside the calling method.
    m_loop.post([weak = weakThis(), error = std::move(error)] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto delegate = self->delegate())
            delegate->didFailLoadWithError(*self, error);
    });
}

void ScriptedWebView::setCurrentUrl(const Url& url)
{
    // Changes only the location: the current request and history stay.
    m_location = url;
}

// --- Scripts ----------------------------------------------------------------------

std::string ScriptedWebView::evaluateScriptImpl(const std::string& script)
{
    // Every script is recorded, answered or not.
    m_scripts.push_back(script);
    // The order is fixed answers, then the evaluator, then the built-in cases, then an empty
    // string.
    if (auto found = m_answers.find(script); found != m_answers.end())
        return found->second;
    if (m_evaluator) {
        // Copied: the evaluator may replace itself.
        auto evaluator = m_evaluator;
        if (auto result = evaluator(script))
            return *result;
    }
    if (script == "location.href")
        return m_location ? m_location->absoluteString() : std::string();
    if (script == "navigator.userAgent")
        return m_currentUserAgent.empty() ? m_defaultUserAgent : m_currentUserAgent;
    return {};
}

// --- Engine -------------------------------------------------------------------------

ScriptedWebEngine::ScriptedWebEngine(MainLoop& loop, const UserDefaults& defaults)
    : m_loop(loop)
    , m_defaults(defaults)
{
}

std::shared_ptr<WebView> ScriptedWebEngine::createWebView(Rect frame)
{
    auto view = ScriptedWebView::create(m_loop, m_defaults, frame, defaultUserAgent);
    // Only a weak reference is kept; views() skips views already destroyed.
    m_created.push_back(view);
    // The loading system is set before configureNewView runs, so that hook can see or replace it.
    view->setUrlLoadingSystem(urlLoading);
    if (configureNewView)
        configureNewView(*view);
    return view;
}

std::vector<std::shared_ptr<ScriptedWebView>> ScriptedWebEngine::views() const
{
    std::vector<std::shared_ptr<ScriptedWebView>> views;
    for (const auto& created : m_created) {
        if (auto view = created.lock())
            views.push_back(std::move(view));
    }
    return views;
}

} // namespace platform
