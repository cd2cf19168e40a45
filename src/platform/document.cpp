#include "platform/document.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

#include "platform/qtext.h"
#include "platform/unit.h"

namespace kefan {

namespace {

// The page side, in our own script world so the page's scripts can neither see nor change it.
// Installed when a document is asked for; handles live in a map until released.
const char kRuntime[] = R"JS(
(function () {
  if (window.__kefanObjects) return;
  var objects = new Map();
  var next = 1;
  // Every handing-out is a reference of its own, released on its own.
  function handle(value) {
    objects.set(next, value);
    return next++;
  }
  function memberOf(target, name) {
    if (name in target) return name;
    var lower = name.toLowerCase();
    for (var o = target; o; o = Object.getPrototypeOf(o)) {
      var names = Object.getOwnPropertyNames(o);
      for (var i = 0; i < names.length; i++) if (names[i].toLowerCase() === lower) return names[i];
    }
    return null;
  }
  function fireEvent(element, name) {
    var type = String(name).replace(/^on/i, '').toLowerCase();
    var event;
    if (/^key/.test(type)) event = new KeyboardEvent(type, {bubbles: true, cancelable: true});
    else if (type === 'blur' || type === 'focus') event = new FocusEvent(type);
    else if (/^(mouse|click|dblclick)/.test(type))
      event = new MouseEvent(type, {bubbles: true, cancelable: true});
    else event = new Event(type, {bubbles: true, cancelable: true});
    return element.dispatchEvent(event);
  }
  function toPage(value) {
    if (value.kind === 'object') {
      if (!objects.has(value.object)) throw new Error('released');
      return objects.get(value.object);
    }
    return value.value;
  }
  function fromPage(value) {
    if (value === null || value === undefined) return {kind: 'null'};
    switch (typeof value) {
      case 'string': return {kind: 'text', value: value};
      case 'number': return {kind: 'number', value: value};
      case 'boolean': return {kind: 'bool', value: value};
      case 'object': case 'function': return {kind: 'object', object: handle(value)};
      default: return {kind: 'text', value: String(value)};
    }
  }
  function isObject(value) {
    return value !== null && (typeof value === 'object' || typeof value === 'function');
  }
  // A text as a property read hands it over, or null where that read gives no text.
  function textOf(value) {
    if (value === null || value === undefined) return null;
    switch (typeof value) {
      case 'string': return value;
      case 'number': case 'boolean': case 'object': case 'function': return null;
      default: return String(value);
    }
  }
  // A whole walk over a collection in one call. Each step does what a single get or call
  // would, and a step that fails is an item without the member, as it would be step by step.
  function find(collection, request) {
    var count = 0;
    try {
      var lengthName = memberOf(collection, 'length');
      if (lengthName !== null && typeof collection[lengthName] === 'number') count = collection[lengthName];
    } catch (e) {}
    var matches = 0;
    for (var i = 0; i < count; i++) {
      var item = null;
      try {
        var itemName = memberOf(collection, 'item');
        if (itemName !== null && typeof collection[itemName] === 'function') item = collection[itemName](i);
      } catch (e) { item = null; }
      if (!isObject(item)) continue;
      var text = null;
      try {
        var name = memberOf(item, request.member);
        if (name !== null) text = textOf(item[name]);
      } catch (e) { text = null; }
      if (text === null) text = '';
      var lowered = text.replace(/[A-Z]/g, function (c) { return c.toLowerCase(); });
      if (request.args.indexOf(lowered) >= 0 && ++matches === request.ordinal) return fromPage(item);
    }
    return {kind: 'null'};
  }
  window.__kefanObjects = function (request) {
    try {
      if (request.op === 'document') return fromPage(document);
      if (request.op === 'release') { objects.delete(request.object); return {kind: 'null'}; }
      var target = objects.get(request.object);
      if (target === undefined) return {kind: 'empty'};
      if (request.op === 'find') return find(target, request);
      var name = memberOf(target, request.member);
      if (request.op === 'call' && name === null && request.member.toLowerCase() === 'fireevent' &&
          target instanceof Element) {
        return fromPage(fireEvent(target, toPage(request.args[0])));
      }
      if (name === null) return {kind: 'empty'};
      if (request.op === 'get') return fromPage(target[name]);
      if (request.op === 'put') { target[name] = toPage(request.args[0]); return {kind: 'bool', value: true}; }
      if (request.op === 'call') {
        if (typeof target[name] !== 'function') return {kind: 'empty'};
        return fromPage(target[name].apply(target, request.args.map(toPage)));
      }
    } catch (e) {}
    return {kind: 'empty'};
  };
})();
)JS";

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
            json[QStringLiteral("object")] = static_cast<double>(value.object);
            break;
        default:
            json[QStringLiteral("kind")] = QStringLiteral("null");
            json[QStringLiteral("value")] = QJsonValue::Null;
    }
    return json;
}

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
    if (!m_page) return {};
    request[QStringLiteral("op")] = QLatin1String(operation);
    request[QStringLiteral("object")] = static_cast<double>(object);
    request[QStringLiteral("member")] = ToQString(member);
    // The request reaches the page as base64 text: nothing in it can end up as script source.
    const QByteArray payload =
        QJsonDocument(request).toJson(QJsonDocument::Compact).toBase64();
    // The runtime comes with the document request only: handles belong to one document, and
    // in a document that replaced it the call fails and yields the empty value.
    const bool install = std::string_view(operation) == "document";
    const QString script =
        (install ? QLatin1String(kRuntime) : QLatin1String()) +
        QStringLiteral("window.__kefanObjects(JSON.parse(new TextDecoder().decode("
                       "Uint8Array.from(atob('%1'), function (c) { return c.charCodeAt(0); }))));")
            .arg(QLatin1String(payload));

    // Shared with the callback, which may come after we have given up waiting.
    struct Answer {
        bool arrived = false;
        QVariant value;
        QEventLoop loop;
    };
    auto answer = std::make_shared<Answer>();
    std::weak_ptr<Answer> weak = answer;
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [weak](const QVariant& v) {
        if (auto waiting = weak.lock()) {
            waiting->arrived = true;
            waiting->value = v;
            waiting->loop.quit();
        }
    });
    if (!answer->arrived) {
        QTimer::singleShot(kTimeoutMs, &answer->loop, &QEventLoop::quit);
        BlockingWait wait;
        answer->loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return answer->arrived ? FromJson(answer->value) : ScriptValue{};
}

std::int64_t PageObjects::Document() {
    const ScriptValue document = Run("document", 0, {}, {});
    return document.IsObject() ? document.object : 0;
}

ScriptValue PageObjects::Get(std::int64_t object, const std::string& member) {
    if (object == 0) return {};
    return Run("get", object, member, {});
}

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

}  // namespace kefan
