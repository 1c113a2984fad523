/*
 * Turns a Shortcut into the trigger text offered to the portal, and decides whether a desktop's
 * description of a binding names the same keys. Both directions look the key up in keyNames.
 * preferredTrigger joins the modifier names and the key name with "+". describesSameKeys builds a
 * Keys value from the shortcut and compares it with each parsed trigger in the description. Key
 * names are lower-cased and folded through keyAliases, and modifiers are held as a set of
 * canonical names, so order, letter case, spelling variants and shifted symbols make no
 * difference. A keyCode missing from the table makes both functions give up.
 */
#include "platform/portal/ShortcutTrigger.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <set>

namespace lumaquill::ShortcutTrigger {

namespace {

// xkbcommon key names of the key codes on a US layout, unshifted.
const QHash<std::uint32_t, QString>& keyNames()
{
    // Built once, on first use. Codes not listed, such as 48, have no name, and value() returns an
    // empty string for them.
    static const QHash<std::uint32_t, QString> table{
        {0, QStringLiteral("a")},
        {1, QStringLiteral("s")},
        {2, QStringLiteral("d")},
        {3, QStringLiteral("f")},
        {4, QStringLiteral("h")},
        {5, QStringLiteral("g")},
        {6, QStringLiteral("z")},
        {7, QStringLiteral("x")},
        {8, QStringLiteral("c")},
        {9, QStringLiteral("v")},
        {10, QStringLiteral("less")},
        {11, QStringLiteral("b")},
        {12, QStringLiteral("q")},
        {13, QStringLiteral("w")},
        {14, QStringLiteral("e")},
        {15, QStringLiteral("r")},
        {16, QStringLiteral("y")},
        {17, QStringLiteral("t")},
        {18, QStringLiteral("1")},
        {19, QStringLiteral("2")},
        {20, QStringLiteral("3")},
        {21, QStringLiteral("4")},
        {22, QStringLiteral("6")},
        {23, QStringLiteral("5")},
        {24, QStringLiteral("equal")},
        {25, QStringLiteral("9")},
        {26, QStringLiteral("7")},
        {27, QStringLiteral("minus")},
        {28, QStringLiteral("8")},
        {29, QStringLiteral("0")},
        {30, QStringLiteral("bracketright")},
        {31, QStringLiteral("o")},
        {32, QStringLiteral("u")},
        {33, QStringLiteral("bracketleft")},
        {34, QStringLiteral("i")},
        {35, QStringLiteral("p")},
        {36, QStringLiteral("Return")},
        {37, QStringLiteral("l")},
        {38, QStringLiteral("j")},
        {39, QStringLiteral("apostrophe")},
        {40, QStringLiteral("k")},
        {41, QStringLiteral("semicolon")},
        {42, QStringLiteral("backslash")},
        {43, QStringLiteral("comma")},
        {44, QStringLiteral("slash")},
        {45, QStringLiteral("n")},
        {46, QStringLiteral("m")},
        {47, QStringLiteral("period")},
        {49, QStringLiteral("space")},
        {50, QStringLiteral("grave")},
        {51, QStringLiteral("BackSpace")},
        {53, QStringLiteral("Escape")},
        {64, QStringLiteral("F17")},
        {65, QStringLiteral("KP_Decimal")},
        {67, QStringLiteral("KP_Multiply")},
        {69, QStringLiteral("KP_Add")},
        {72, QStringLiteral("XF86AudioRaiseVolume")},
        {73, QStringLiteral("XF86AudioLowerVolume")},
        {74, QStringLiteral("XF86AudioMute")},
        {75, QStringLiteral("KP_Divide")},
        {76, QStringLiteral("KP_Enter")},
        {78, QStringLiteral("KP_Subtract")},
        {79, QStringLiteral("F18")},
        {80, QStringLiteral("F19")},
        {81, QStringLiteral("KP_Equal")},
        {82, QStringLiteral("KP_0")},
        {83, QStringLiteral("KP_1")},
        {84, QStringLiteral("KP_2")},
        {85, QStringLiteral("KP_3")},
        {86, QStringLiteral("KP_4")},
        {87, QStringLiteral("KP_5")},
        {88, QStringLiteral("KP_6")},
        {89, QStringLiteral("KP_7")},
        {90, QStringLiteral("F20")},
        {91, QStringLiteral("KP_8")},
        {92, QStringLiteral("KP_9")},
        {96, QStringLiteral("F5")},
        {97, QStringLiteral("F6")},
        {98, QStringLiteral("F7")},
        {99, QStringLiteral("F3")},
        {100, QStringLiteral("F8")},
        {101, QStringLiteral("F9")},
        {103, QStringLiteral("F11")},
        {105, QStringLiteral("F13")},
        {106, QStringLiteral("F16")},
        {107, QStringLiteral("F14")},
        {109, QStringLiteral("F10")},
        {111, QStringLiteral("F12")},
        {113, QStringLiteral("F15")},
        {114, QStringLiteral("Insert")},
        {115, QStringLiteral("Home")},
        {116, QStringLiteral("Prior")},
        {117, QStringLiteral("Delete")},
        {118, QStringLiteral("F4")},
        {119, QStringLiteral("End")},
        {120, QStringLiteral("F2")},
        {121, QStringLiteral("Next")},
        {122, QStringLiteral("F1")},
        {123, QStringLiteral("Left")},
        {124, QStringLiteral("Right")},
        {125, QStringLiteral("Down")},
        {126, QStringLiteral("Up")},
    };
    return table;
}

// The spellings desktops use for a key, reduced to the lower-case xkbcommon name.
const QHash<QString, QString>& keyAliases()
{
    // Keys are matched after normalisedKey lower-cases them. A shifted symbol maps to its
    // unshifted key: "?" becomes "slash", so "Ctrl+?" matches a shortcut on that key, and "+"
    // becomes "equal".
    static const QHash<QString, QString> table{
        {QStringLiteral("esc"), QStringLiteral("escape")},
        {QStringLiteral("enter"), QStringLiteral("return")},
        {QStringLiteral("del"), QStringLiteral("delete")},
        {QStringLiteral("ins"), QStringLiteral("insert")},
        {QStringLiteral("pgup"), QStringLiteral("prior")},
        {QStringLiteral("page up"), QStringLiteral("prior")},
        {QStringLiteral("page_up"), QStringLiteral("prior")},
        {QStringLiteral("pgdown"), QStringLiteral("next")},
        {QStringLiteral("page down"), QStringLiteral("next")},
        {QStringLiteral("page_down"), QStringLiteral("next")},
        {QStringLiteral("="), QStringLiteral("equal")},
        {QStringLiteral("+"), QStringLiteral("equal")},
        {QStringLiteral("-"), QStringLiteral("minus")},
        {QStringLiteral("_"), QStringLiteral("minus")},
        {QStringLiteral("["), QStringLiteral("bracketleft")},
        {QStringLiteral("{"), QStringLiteral("bracketleft")},
        {QStringLiteral("]"), QStringLiteral("bracketright")},
        {QStringLiteral("}"), QStringLiteral("bracketright")},
        {QStringLiteral("'"), QStringLiteral("apostrophe")},
        {QStringLiteral("\""), QStringLiteral("apostrophe")},
        {QStringLiteral(";"), QStringLiteral("semicolon")},
        {QStringLiteral(":"), QStringLiteral("semicolon")},
        {QStringLiteral("\\"), QStringLiteral("backslash")},
        {QStringLiteral("|"), QStringLiteral("backslash")},
        {QStringLiteral(","), QStringLiteral("comma")},
        {QStringLiteral("<"), QStringLiteral("comma")},
        {QStringLiteral("."), QStringLiteral("period")},
        {QStringLiteral(">"), QStringLiteral("period")},
        {QStringLiteral("/"), QStringLiteral("slash")},
        {QStringLiteral("?"), QStringLiteral("slash")},
        {QStringLiteral("`"), QStringLiteral("grave")},
        {QStringLiteral("~"), QStringLiteral("grave")},
        // Shift with a digit is often shown as the symbol it types.
        {QStringLiteral("!"), QStringLiteral("1")},
        {QStringLiteral("@"), QStringLiteral("2")},
        {QStringLiteral("#"), QStringLiteral("3")},
        {QStringLiteral("$"), QStringLiteral("4")},
        {QStringLiteral("%"), QStringLiteral("5")},
        {QStringLiteral("^"), QStringLiteral("6")},
        {QStringLiteral("&"), QStringLiteral("7")},
        {QStringLiteral("*"), QStringLiteral("8")},
        {QStringLiteral("("), QStringLiteral("9")},
        {QStringLiteral(")"), QStringLiteral("0")},
    };
    return table;
}

// CTRL, ALT, SHIFT, LOGO under the names desktops give them; empty for a key name.
QString modifierName(const QString& token)
{
    // Case-insensitive: "Primary" and "control" both give CTRL. An unknown modifier yields an
    // empty entry that keysOf never produces, so that trigger cannot match.
    const QString name = token.toLower();
    if (name == QLatin1String("ctrl") || name == QLatin1String("control") ||
        name == QLatin1String("primary"))
        return QStringLiteral("CTRL");
    if (name == QLatin1String("alt") || name == QLatin1String("mod1"))
        return QStringLiteral("ALT");
    if (name == QLatin1String("shift"))
        return QStringLiteral("SHIFT");
    if (name == QLatin1String("logo") || name == QLatin1String("meta") ||
        name == QLatin1String("super") || name == QLatin1String("win") ||
        name == QLatin1String("mod4"))
        return QStringLiteral("LOGO");
    return QString();
}

QString normalisedKey(const QString& key)
{
    // Trimmed, lower-cased, then aliased: " PgUp " becomes "pgup" and then "prior"; "A" becomes
    // "a"; a name without an alias stays lower-cased.
    const QString lower = key.trimmed().toLower();
    return keyAliases().value(lower, lower);
}

// A set, so the order and repetition of modifiers do not matter; equality compares both the set
// and the key.
struct Keys {
    std::set<QString> modifiers;
    QString key;
    bool operator==(const Keys&) const = default;
};

Keys keysOf(const Shortcut& shortcut)
{
    Keys keys;
    // The same mapping as preferredTrigger: command to CTRL, option to ALT, shift to SHIFT and
    // control to LOGO. This keeps the two directions in agreement.
    if (shortcut.modifiers & Shortcut::command)
        keys.modifiers.insert(QStringLiteral("CTRL"));
    if (shortcut.modifiers & Shortcut::option)
        keys.modifiers.insert(QStringLiteral("ALT"));
    if (shortcut.modifiers & Shortcut::shift)
        keys.modifiers.insert(QStringLiteral("SHIFT"));
    if (shortcut.modifiers & Shortcut::control)
        keys.modifiers.insert(QStringLiteral("LOGO"));
    // Normalised like parsed keys, so the table's "Return" compares as "return".
    keys.key = normalisedKey(keyNames().value(shortcut.keyCode));
    return keys;
}

// "<Control><Shift>a" (GTK) or "Ctrl+Shift+A" (Qt, the portal notation).
Keys parse(const QString& description)
{
    Keys keys;
    QString rest = description.trimmed();
    static const QRegularExpression bracketed(QStringLiteral("^<([^>]+)>"));
    // Leading bracketed modifiers are peeled off one at a time: "<Control><Shift>a" gives CTRL,
    // SHIFT and the rest "a".
    for (auto match = bracketed.match(rest); match.hasMatch(); match = bracketed.match(rest)) {
        keys.modifiers.insert(modifierName(match.captured(1)));
        rest = rest.mid(match.capturedLength());
    }
    // A trailing "+" after a separator is the key itself.
    QStringList parts = rest.split(QLatin1Char('+'));
    // "Ctrl++" splits into Ctrl, an empty part and another empty part; dropping the last part and
    // setting the new last one to "+" gives the key "+", which normalises to "equal".
    if (rest.endsWith(QLatin1String("++"))) {
        parts.removeLast();
        parts.last() = QStringLiteral("+");
    }
    // Every part before the last is a modifier; the GTK form has no "+", so only its brackets add
    // modifiers.
    for (int index = 0; index + 1 < parts.size(); ++index)
        keys.modifiers.insert(modifierName(parts[index].trimmed()));
    keys.key = parts.isEmpty() ? QString() : normalisedKey(parts.last());
    return keys;
}

} // namespace

std::optional<QString> preferredTrigger(const Shortcut& shortcut)
{
    // Returns nullopt for an unnamed code, so nothing is offered without a key.
    const auto name = keyNames().constFind(shortcut.keyCode);
    if (name == keyNames().constEnd())
        return std::nullopt;
    // The modifiers always appear in the order CTRL, ALT, SHIFT, LOGO. With command and shift on
    // code 0 the result is "CTRL+SHIFT+a". The key name keeps the table's case, as in "Prior".
    QString trigger;
    if (shortcut.modifiers & Shortcut::command)
        trigger += QStringLiteral("CTRL+");
    if (shortcut.modifiers & Shortcut::option)
        trigger += QStringLiteral("ALT+");
    if (shortcut.modifiers & Shortcut::shift)
        trigger += QStringLiteral("SHIFT+");
    if (shortcut.modifiers & Shortcut::control)
        trigger += QStringLiteral("LOGO+");
    return trigger + *name;
}

bool describesSameKeys(const QString& description, const Shortcut& shortcut)
{
    // An unnamed code fails outright, so an empty key is never compared.
    if (!keyNames().contains(shortcut.keyCode))
        return false;
    const Keys wanted = keysOf(shortcut);
    // Several triggers bound to one action are listed with commas; ours among them is enough.
    static const QRegularExpression separator(QStringLiteral(",\\s+"));
    const QStringList triggers = description.split(separator, Qt::SkipEmptyParts);
    for (const QString& trigger : triggers) {
        // A single matching trigger is enough.
        if (parse(trigger) == wanted)
            return true;
    }
    return false;
}

} // namespace lumaquill::ShortcutTrigger
