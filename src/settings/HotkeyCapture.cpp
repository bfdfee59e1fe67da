#include "settings/HotkeyCapture.h"

#include "platform/KeyCodeMap.h"
#include "platform/KeyboardLayout.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include <utility>

namespace {

// A modifier key as its key cap names it; empty for one without a usual name.
QString modifierName(int key) {
    switch (key) {
    case Qt::Key_Shift:
        return QStringLiteral("Shift");
    case Qt::Key_Control:
        return QStringLiteral("Control");
    case Qt::Key_Meta: // what X11 gives for the Super (Windows logo) keys
        return QStringLiteral("Super");
    case Qt::Key_Alt:
        return QStringLiteral("Alt");
    case Qt::Key_AltGr:
        return QStringLiteral("AltGr");
    case Qt::Key_CapsLock:
        return QStringLiteral("Caps Lock");
    case Qt::Key_NumLock:
        return QStringLiteral("Num Lock");
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return QStringLiteral("Super");
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return QStringLiteral("Hyper");
    default:
        return QString();
    }
}

bool isModifierKey(int key) {
    return key == Qt::Key_Mode_switch || !modifierName(key).isEmpty();
}

bool isControlCode(int code) {
    return code == 59 || code == 62;
}

bool printable(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!c.isPrint()) return false;
    return true;
}

// A key of the US layout by its character, upper-cased, or by Qt's word for it.
QString keyName(int key) {
    if (key >= 0x20 && key <= 0xff) return QString(QChar(key)).toUpper();
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

// Mac code -> the key a US layout has there, for naming a stored code.
constexpr std::pair<int, int> kUsKeys[] = {
    {0, Qt::Key_A},
    {11, Qt::Key_B},
    {8, Qt::Key_C},
    {2, Qt::Key_D},
    {14, Qt::Key_E},
    {3, Qt::Key_F},
    {5, Qt::Key_G},
    {4, Qt::Key_H},
    {34, Qt::Key_I},
    {38, Qt::Key_J},
    {40, Qt::Key_K},
    {37, Qt::Key_L},
    {46, Qt::Key_M},
    {45, Qt::Key_N},
    {31, Qt::Key_O},
    {35, Qt::Key_P},
    {12, Qt::Key_Q},
    {15, Qt::Key_R},
    {1, Qt::Key_S},
    {17, Qt::Key_T},
    {32, Qt::Key_U},
    {9, Qt::Key_V},
    {13, Qt::Key_W},
    {7, Qt::Key_X},
    {16, Qt::Key_Y},
    {6, Qt::Key_Z},
    {29, Qt::Key_0},
    {18, Qt::Key_1},
    {19, Qt::Key_2},
    {20, Qt::Key_3},
    {21, Qt::Key_4},
    {23, Qt::Key_5},
    {22, Qt::Key_6},
    {26, Qt::Key_7},
    {28, Qt::Key_8},
    {25, Qt::Key_9},
    {27, Qt::Key_Minus},
    {24, Qt::Key_Equal},
    {33, Qt::Key_BracketLeft},
    {30, Qt::Key_BracketRight},
    {41, Qt::Key_Semicolon},
    {39, Qt::Key_Apostrophe},
    {50, Qt::Key_QuoteLeft},
    {42, Qt::Key_Backslash},
    {43, Qt::Key_Comma},
    {47, Qt::Key_Period},
    {44, Qt::Key_Slash},
    {10, Qt::Key_Less},
    {49, Qt::Key_Space},
    {36, Qt::Key_Return},
    {48, Qt::Key_Tab},
    {51, Qt::Key_Backspace},
    {53, Qt::Key_Escape},
    {122, Qt::Key_F1},
    {120, Qt::Key_F2},
    {99, Qt::Key_F3},
    {118, Qt::Key_F4},
    {96, Qt::Key_F5},
    {97, Qt::Key_F6},
    {98, Qt::Key_F7},
    {100, Qt::Key_F8},
    {101, Qt::Key_F9},
    {109, Qt::Key_F10},
    {103, Qt::Key_F11},
    {111, Qt::Key_F12},
    {105, Qt::Key_F13},
    {107, Qt::Key_F14},
    {113, Qt::Key_F15},
    {106, Qt::Key_F16},
    {64, Qt::Key_F17},
    {79, Qt::Key_F18},
    {80, Qt::Key_F19},
    {90, Qt::Key_F20},
    {123, Qt::Key_Left},
    {124, Qt::Key_Right},
    {125, Qt::Key_Down},
    {126, Qt::Key_Up},
    {115, Qt::Key_Home},
    {119, Qt::Key_End},
    {116, Qt::Key_PageUp},
    {121, Qt::Key_PageDown},
    {114, Qt::Key_Insert},
    {117, Qt::Key_Delete},
    {82, Qt::Key_0},
    {83, Qt::Key_1},
    {84, Qt::Key_2},
    {85, Qt::Key_3},
    {86, Qt::Key_4},
    {87, Qt::Key_5},
    {88, Qt::Key_6},
    {89, Qt::Key_7},
    {91, Qt::Key_8},
    {92, Qt::Key_9},
    {67, Qt::Key_Asterisk},
    {78, Qt::Key_Minus},
    {69, Qt::Key_Plus},
    {75, Qt::Key_Slash},
    {65, Qt::Key_Period},
    {76, Qt::Key_Enter},
    {81, Qt::Key_Equal},
    {74, Qt::Key_VolumeMute},
    {73, Qt::Key_VolumeDown},
    {72, Qt::Key_VolumeUp},
};

// The key a US layout has at this Mac code; empty for a code it has none at.
QString usKeyName(int code) {
    for (const auto& [mac, key] : kUsKeys)
        if (mac == code) return keyName(key);
    return QString();
}

// What the layout in use types at this Mac code's place, upper-cased; a key
// that types no text (F-keys, arrows, Return), or any key when the layout
// can't be read, by the US key there. Empty when neither can be shown.
QString placeName(int code) {
    const int x11 = KeyCodeMap::x11FromMac(code);
    const QString text = x11 > 0 ? Platform::get<KeyboardLayout>().baseText(x11) : QString();
    // Upper-cased as a key cap shows it, unless that makes more letters (ß).
    const QString upper = text.toUpper();
    if (printable(text)) return upper.size() == text.size() ? upper : text;
    const QString us = usKeyName(code);
    return printable(us) ? us : QString();
}

// Empty for a code without a name that can be shown.
QString codeName(int code) {
    if (code == 0 || isControlCode(code)) return QStringLiteral("Control");
    if (code == 58 || code == 61) return QStringLiteral("Option");
    return placeName(code);
}

} // namespace

HotkeyCapture::Outcome HotkeyCapture::classify(const QKeyEvent& event) {
    using Kind = Outcome::Kind;
    const int code = KeyCodeMap::macFromX11(int(event.nativeScanCode()));
    const int key = event.key();
    if (isModifierKey(key)) {
        // Only the Control keys themselves; the others pass on, with the reason.
        if (key == Qt::Key_Control && isControlCode(code))
            return {Kind::Accept, QStringLiteral("Control"), code, QString()};
        // The key watch sees Alt (Option) only as a plain key press, which it never fires on.
        if (key == Qt::Key_Alt || key == Qt::Key_AltGr || code == 58 || code == 61) {
            const QString name = key == Qt::Key_AltGr ? modifierName(key) : QStringLiteral("Alt");
            return {Kind::PassOn, QString(), -1,
                    name + QStringLiteral(" can't be the hotkey here. Press another key.")};
        }
        // Taken only with the hotkey (Shift for hands-free), by the desktop, or as a lock.
        const QString name = key == Qt::Key_Control ? QString() : modifierName(key);
        return {Kind::PassOn, QString(), -1,
                (name.isEmpty() ? QStringLiteral("This key") : name) +
                    QStringLiteral(" can't be the hotkey. Press another key.")};
    }
    // Every other key press is kept from the windows, taken or not. The key
    // is named from its place, as the stored code is named when the window
    // opens again, not from the event's text, which held modifiers change.
    if (code == 0)
        return {
            Kind::Swallow, QString(), -1,
            placeName(0) +
                QStringLiteral(" can't be the hotkey: its key code is read as Control. Press another key.")};
    if (code < 0 || code == 58 || code == 61)
        return {Kind::Swallow, QString(), -1,
                QStringLiteral("This key has no code the hotkey can use. Press another key.")};
    const QString name = codeName(code);
    if (name.isEmpty())
        return {Kind::Swallow, QString(), -1,
                QStringLiteral("This key's name can't be shown. Press another key.")};
    return {Kind::Accept, name, code, QString()};
}

QString HotkeyCapture::nameForCode(int code) {
    const QString name = codeName(code);
    return name.isEmpty() ? QStringLiteral("Key %1").arg(code) : name;
}

HotkeyCapture::HotkeyCapture(QObject* parent) : QObject(parent) {}

HotkeyCapture::~HotkeyCapture() {
    end();
}

void HotkeyCapture::start() {
    if (running_) return;
    running_ = true;
    QCoreApplication::instance()->installEventFilter(this);
}

void HotkeyCapture::end() {
    if (!running_) return;
    running_ = false;
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool HotkeyCapture::eventFilter(QObject* watched, QEvent* event) {
    if (!running_) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    const Outcome outcome = classify(*static_cast<QKeyEvent*>(event));
    if (type == QEvent::KeyPress && !outcome.refusal.isEmpty()) emit refused(outcome.refusal);
    if (outcome.kind == Outcome::Kind::PassOn) return false;
    if (type == QEvent::ShortcutOverride) {
        // Accepted here, no shortcut fires and the press comes to us as a key event.
        event->accept();
        return true;
    }
    if (outcome.kind == Outcome::Kind::Accept) {
        end();
        emit accepted(outcome.name, outcome.code);
    }
    return true;
}
