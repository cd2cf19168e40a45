/*
 * Lets native code work with objects in a web page's script world and wait for each answer. The
 * methods of PageObjects end in Send, which packs a request as JSON, runs it in the page and turns
 * the reply into a ScriptValue. Document has to come first, since its request installs the
 * page-side runtime and yields the first handle; the other calls pass handles on, with 0 for no
 * object. Waiting time adds up across calls, and a page that misses its deadline is skipped until
 * a load finishes. The widget functions and DocumentWindow find the engine's render widget in a
 * window tree and lead from it to its page.
 */
#include "platform/web/document.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

#include "platform/core/blockingwait.h"
#include "platform/core/qtext.h"
#include "platform/core/unit.h"

// Outside any namespace, as the resource system requires.
static void InitPageRuntime() { Q_INIT_RESOURCE(pageruntime); }

namespace kefan {

namespace {

// The page side, kept in pageruntime.js and read once.
const QString& Runtime() {
    // A failed open leaves an empty string here for the rest of the run, as the initializer runs
    // only once.
    static const QString runtime = [] {
        InitPageRuntime();
        QFile file(QStringLiteral(":/platform/pageruntime.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return runtime;
}

// The kind travels beside the value, so the text "5" and the number 5 stay distinct in the page.
// Only the field that belongs to the kind is read.
QJsonObject ToJson(const ScriptValue& value) {
    QJsonObject json;
    switch (value.kind) {
        case ScriptValue::Kind::Text:
            json[QStringLiteral("kind")] = QStringLiteral("text");
            json[QStringLiteral("value")] = ToQString(value.text);
            break;
        case ScriptValue::Kind::Number:
            json[QStringLiteral("kind")] = QStringLiteral("number");
            json[QStringLiteral("value")] = value.number;
            break;
        case ScriptValue::Kind::Bool:
            json[QStringLiteral("kind")] = QStringLiteral("bool");
            json[QStringLiteral("value")] = value.boolean;
            break;
        case ScriptValue::Kind::Object:
            json[QStringLiteral("kind")] = QStringLiteral("object");
            // JSON numbers are doubles in script, so a handle stays exact only up to 2^53:
            // 9007199254740993 would arrive as 9007199254740992.
            json[QStringLiteral("object")] = static_cast<double>(value.object);
            break;
        default:
            json[QStringLiteral("kind")] = QStringLiteral("null");
            json[QStringLiteral("value")] = QJsonValue::Null;
    }
    return json;
}

// A reply that is not a map, such as the invalid variant left by a script that threw, has no kind
// and yields a default ScriptValue, as does an unknown kind.
ScriptValue FromJson(const QVariant& answer) {
    const QVariantMap map = answer.toMap();
    const QString kind = map.value(QStringLiteral("kind")).toString();
    ScriptValue value;
    if (kind == QStringLiteral("text")) {
        value = ScriptValue::Text(FromQString(map.value(QStringLiteral("value")).toString()));
    } else if (kind == QStringLiteral("number")) {
        value = ScriptValue::Number(map.value(QStringLiteral("value")).toDouble());
    } else if (kind == QStringLiteral("bool")) {
        value.kind = ScriptValue::Kind::Bool;
        value.boolean = map.value(QStringLiteral("value")).toBool();
    } else if (kind == QStringLiteral("object")) {
        value.kind = ScriptValue::Kind::Object;
        value.object = map.value(QStringLiteral("object")).toLongLong();
    } else if (kind == QStringLiteral("null")) {
        value.kind = ScriptValue::Kind::Null;
    }
    return value;
}

// Set on a page that left a call unanswered, until its next load: a page stuck in its own
// handlers would make every later call wait its whole budget again.
const char* const kUnanswering = "kefanUnanswering";

bool Unanswering(const QWebEnginePage& page) { return page.property(kUnanswering).toBool(); }

// The early return keeps a marked page from collecting further connections. The mark goes at the
// next loadFinished, whether that load succeeded or not; setting an invalid QVariant removes the
// dynamic property. With the page as context object, the captured reference is not used after the
// page is destroyed.
void MarkUnanswering(QWebEnginePage& page) {
    if (Unanswering(page)) return;
    page.setProperty(kUnanswering, true);
    QObject::connect(
        &page, &QWebEnginePage::loadFinished, &page,
        [&page](bool) { page.setProperty(kUnanswering, QVariant()); }, Qt::SingleShotConnection);
}

}  // namespace

ScriptValue ScriptValue::Text(std::string text) {
    ScriptValue value;
    value.kind = Kind::Text;
    value.text = std::move(text);
    return value;
}

ScriptValue ScriptValue::Number(double number) {
    ScriptValue value;
    value.kind = Kind::Number;
    value.number = number;
    return value;
}

PageObjects::PageObjects(QWebEnginePage* page) : m_page(page) {}

ScriptValue PageObjects::Run(const char* operation, std::int64_t object, const std::string& member,
                             const std::vector<ScriptValue>& arguments) {
    QJsonArray args;
    for (const ScriptValue& argument : arguments) args.append(ToJson(argument));
    QJsonObject request;
    request[QStringLiteral("args")] = args;
    return Send(operation, object, member, std::move(request));
}

ScriptValue PageObjects::Send(const char* operation, std::int64_t object, const std::string& member,
                              QJsonObject request) {
    // What earlier calls waited is taken off: with a total of 1000 ms and 300 already spent, this
    // call may wait 700. At zero or below nothing is sent.
    const int budgetMs = kTimeoutMs - m_waitedMs;
    if (!m_page || budgetMs <= 0 || Unanswering(*m_page)) return {};
    request[QStringLiteral("op")] = QLatin1String(operation);
    request[QStringLiteral("object")] = static_cast<double>(object);
    request[QStringLiteral("member")] = ToQString(member);
    // The request reaches the page as base64 text: nothing in it can end up as script source.
    const QByteArray payload = QJsonDocument(request).toJson(QJsonDocument::Compact).toBase64();
    // The runtime comes with the document request only: handles belong to one document, and
    // in a document that replaced it the call fails and yields the empty value.
    const bool install = std::string_view(operation) == "document";
    // The arg call binds to the literal alone, so a percent sign in the runtime is left as it is.
    // In the page, atob gives one character per byte; the byte array and TextDecoder turn those
    // back into UTF-8 text, without which non-ASCII letters would be garbled.
    const QString script =
        (install ? Runtime() : QString()) +
        QStringLiteral(
            "window.__kefanObjects(JSON.parse(new TextDecoder().decode("
            "Uint8Array.from(atob('%1'), function (c) { return c.charCodeAt(0); }))));")
            .arg(QLatin1String(payload));

    // Shared with the callback, which may come after we have given up waiting.
    struct Answer {
        bool arrived = false;
        QVariant value;
        LocalWait wait;
    };
    auto answer = std::make_shared<Answer>();
    // This function holds the only lasting strong reference, so a callback that comes after it has
    // returned finds nothing to lock and does nothing.
    std::weak_ptr<Answer> weak = answer;
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [weak](const QVariant& v) {
        if (auto waiting = weak.lock()) {
            waiting->arrived = true;
            waiting->value = v;
            waiting->wait.Finish();
        }
    });
    QElapsedTimer waited;
    waited.start();
    answer->wait.Wait(budgetMs);
    m_waitedMs += static_cast<int>(waited.elapsed());
    // Only silence marks the page. A script that fails still calls back, with an invalid value,
    // and ends as an empty result without the mark.
    if (!answer->arrived) {
        MarkUnanswering(*m_page);
        return {};
    }
    return FromJson(answer->value);
}

std::int64_t PageObjects::Document() {
    const ScriptValue document = Run("document", 0, {}, {});
    return document.IsObject() ? document.object : 0;
}

// Handle 0 returns at once, so a failed lookup can be passed on without a check and costs no
// waiting time.
ScriptValue PageObjects::Get(std::int64_t object, const std::string& member) {
    if (object == 0) return {};
    return Run("get", object, member, {});
}

// True needs the page's own confirmation. False can also mean that the answer came too late, so it
// does not prove the member unchanged.
bool PageObjects::Put(std::int64_t object, const std::string& member, const ScriptValue& value) {
    if (object == 0) return false;
    const ScriptValue done = Run("put", object, member, {value});
    return done.kind == ScriptValue::Kind::Bool && done.boolean;
}

ScriptValue PageObjects::Call(std::int64_t object, const std::string& member,
                              const std::vector<ScriptValue>& arguments) {
    if (object == 0) return {};
    return Run("call", object, member, arguments);
}

// Goes to Send directly because the request carries an ordinal besides its arguments, and the
// wanted values go as plain strings without a kind.
std::int64_t PageObjects::FindInCollection(std::int64_t collection, const std::string& member,
                                           const std::vector<std::string>& values, int ordinal) {
    if (collection == 0) return 0;
    QJsonArray wanted;
    for (const std::string& value : values) wanted.append(ToQString(value));
    QJsonObject request;
    request[QStringLiteral("args")] = wanted;
    request[QStringLiteral("ordinal")] = ordinal;
    const ScriptValue found = Send("find", collection, member, std::move(request));
    return found.IsObject() ? found.object : 0;
}

// Waits for the page's answer like the other calls and draws on the same time budget.
void PageObjects::Release(std::int64_t object) {
    if (object != 0 && m_page) Run("release", object, {}, {});
}

bool IsDocumentWidget(const QWidget* widget) {
    // The engine's render widget is the focus proxy of its view.
    if (!widget) return false;
    const auto* view = qobject_cast<const QWebEngineView*>(widget->parentWidget());
    return view && view->focusProxy() == widget;
}

QWebEnginePage* PageOfDocumentWidget(QWidget* widget) {
    if (!IsDocumentWidget(widget)) return nullptr;
    return static_cast<QWebEngineView*>(widget->parentWidget())->page();
}

// Searches depth first and returns the first match, so one nested in an earlier child wins over a
// later sibling. The parent itself is not tested.
QWidget* FindDocumentWidget(QWidget* parent) {
    if (!parent) return nullptr;
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget) continue;
        if (IsDocumentWidget(widget)) return widget;
        if (QWidget* found = FindDocumentWidget(widget)) return found;
    }
    return nullptr;
}

DocumentWindow::DocumentWindow(QWidget* widget)
    : m_widget(IsDocumentWidget(widget) ? widget : nullptr) {}

DocumentWindow DocumentWindow::Below(const Unit& unit) {
    return DocumentWindow(FindDocumentWidget(unit.Widget()));
}

bool DocumentWindow::IsNull() const { return m_widget.isNull(); }

// Looked up afresh on each call, so it follows the view if that is given another page, and is null
// once the widget no longer qualifies.
QWebEnginePage* DocumentWindow::Page() const { return PageOfDocumentWidget(m_widget); }

// Compares widgets, not pages; two null windows are equal.
bool operator==(const DocumentWindow& a, const DocumentWindow& b) {
    return a.m_widget.data() == b.m_widget.data();
}

}  // namespace kefan
