#pragma once

#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

class QJsonObject;
class QWebEnginePage;
class QWidget;

namespace kefan {

class Unit;

// A value crossing into or out of a page: text (GBK), a number, a bool, an object of the page,
// or null. Empty is what a failed call yields.
struct ScriptValue {
    enum class Kind { Empty, Null, Text, Number, Bool, Object };
    Kind kind = Kind::Empty;
    std::string text;
    double number = 0;
    bool boolean = false;
    std::int64_t object = 0;  // handle of a page object, 0 for none

    static ScriptValue Text(std::string text);
    static ScriptValue Number(double number);
    bool IsObject() const { return kind == Kind::Object && object != 0; }
};

// Late-bound access to the objects of the page shown in a browser pane: read a property, write
// a property, call a method, by member name matched without regard to case. Objects are held
// by handles that live in the page's own script world until released. Calls are synchronous:
// the caller waits (taking no user input) until the page answers. The calls of one object share
// one budget of 1000 ms of waiting, so a handler that makes several waits at most that long in
// all. A call the page leaves unanswered marks the page: until it loads again, every call on it
// fails at once. Every failure (no page, a member the object does not have, a script error, no
// answer in time, a budget spent) yields the empty value and shows nothing. Arguments travel as
// data, never as script source.
//
// Elements also have a "FireEvent" method (name, handler) that dispatches the matching DOM
// event ("onkeyup" -> keyup), so that handlers set by attribute or by addEventListener run
// before the call returns.
class PageObjects {
public:
    PageObjects() = default;
    explicit PageObjects(QWebEnginePage* page);

    bool HasPage() const { return !m_page.isNull(); }

    // The handle of the page's document; 0 when the page does not answer.
    std::int64_t Document();
    ScriptValue Get(std::int64_t object, const std::string& member);
    bool Put(std::int64_t object, const std::string& member, const ScriptValue& value);
    ScriptValue Call(std::int64_t object, const std::string& member,
                     const std::vector<ScriptValue>& arguments = {});
    void Release(std::int64_t object);
    // The ordinal-th item (from 1) of a collection whose member, read as text with the ASCII
    // letters A-Z lowered, is one of values; 0 when there is none. Walks item(0), item(1), ...
    // up to the collection's length as Get and Call would, but in one call to the page, so
    // that what it costs does not grow with the page. The caller releases the item.
    std::int64_t FindInCollection(std::int64_t collection, const std::string& member,
                                  const std::vector<std::string>& values, int ordinal);

    // How long the calls of one object may wait for the page, in all.
    static constexpr int kTimeoutMs = 1000;

private:
    ScriptValue Run(const char* operation, std::int64_t object, const std::string& member,
                    const std::vector<ScriptValue>& arguments);
    ScriptValue Send(const char* operation, std::int64_t object, const std::string& member,
                     QJsonObject request);

    QPointer<QWebEnginePage> m_page;
    int m_waitedMs = 0;
};

// The widget that shows a pane's document (it holds the keyboard focus when the page has it).
bool IsDocumentWidget(const QWidget* widget);
// The page a document widget shows; nullptr for any other widget.
QWebEnginePage* PageOfDocumentWidget(QWidget* widget);
// The first document widget below parent, depth first in child order; nullptr if none.
QWidget* FindDocumentWidget(QWidget* parent);

// A document widget as the layers above see it, held without owning it: empty when there was
// none, and once it has gone.
class DocumentWindow {
public:
    DocumentWindow() = default;
    // The widget when it is a document widget; empty for any other.
    explicit DocumentWindow(QWidget* widget);
    // The first document widget below the unit's widget, depth first in child order.
    static DocumentWindow Below(const Unit& unit);

    bool IsNull() const;
    // The page it shows; nullptr when empty.
    QWebEnginePage* Page() const;

    friend bool operator==(const DocumentWindow& a, const DocumentWindow& b);

private:
    QPointer<QWidget> m_widget;
};

}  // namespace kefan
