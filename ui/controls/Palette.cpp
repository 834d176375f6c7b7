/*
 * Holds the light and dark colour tables for owner drawing, and sets the matching style and
 * palette for Qt's widgets. One global flag picks the table that Current returns; Apply sets it
 * from the user's choice, Use sets it directly and CLightScope turns it off for a while. Colours
 * outside the table, such as curve hues, are fitted to the dark background by contrast, while the
 * light table takes them as they are.
 */
#include "ui/controls/Palette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// One row of the table below. The constructor files each row under its role, so the order of rows
// is free.
struct SRoleColours {
    CPalette::ERole role;
    QColor light, dark;
};

// Light: the colours the pictures were always drawn in. Dark: a near-black background with
// light texts; frames and grids a few steps off the background; alarm colours lighter, so
// that they keep their contrast.
const SRoleColours kRoles[] = {
    {CPalette::Background, QColor(255, 255, 255), QColor(30, 32, 36)},
    {CPalette::Text, QColor(0, 0, 0), QColor(228, 228, 228)},
    {CPalette::Frame, QColor(0, 0, 0), QColor(150, 152, 158)},
    {CPalette::Grid, QColor(240, 240, 240), QColor(56, 58, 64)},
    {CPalette::AxisGrid, QColor(232, 232, 232), QColor(62, 64, 70)},
    {CPalette::BandLine, QColor(220, 220, 220), QColor(66, 68, 74)},
    {CPalette::TenthBandLine, QColor(180, 180, 180), QColor(100, 102, 108)},
    {CPalette::LevelLine, QColor(240, 200, 200), QColor(120, 64, 64)},
    {CPalette::GaugeOff, QColor(240, 240, 240), QColor(46, 48, 54)},
    {CPalette::GaugeLitLow, QColor(255, 255, 255), QColor(72, 44, 44)},
    {CPalette::GaugeLitHigh, QColor(255, 128, 128), QColor(160, 40, 40)},
    {CPalette::StateAlarm, QColor(255, 0, 0), QColor(255, 96, 88)},
    {CPalette::AlarmText, QColor(200, 30, 30), QColor(255, 110, 100)},
    {CPalette::GoodText, QColor(0, 120, 0), QColor(110, 210, 110)},
    {CPalette::Selection, QColor(174, 189, 73), QColor(150, 165, 60)},
    {CPalette::Cursor, QColor(120, 116, 209), QColor(160, 156, 240)},
    {CPalette::ReadoutPanel, QColor(225, 240, 196), QColor(40, 54, 32)},
    {CPalette::ReadoutPanelError, QColor(225, 220, 180), QColor(56, 48, 20)},
    {CPalette::ReadoutBorder, QColor(50, 50, 50), QColor(150, 150, 150)},
    {CPalette::Divider, QColor(100, 100, 100), QColor(120, 120, 120)},
    {CPalette::ComparePanel, QColor(235, 235, 250), QColor(38, 38, 56)},
    {CPalette::CompareBorder, QColor(90, 90, 120), QColor(130, 130, 170)},
    {CPalette::CursorBox, QColor(255, 255, 225), QColor(60, 60, 40)},
    {CPalette::MarkState, QColor(70, 90, 150), QColor(130, 150, 225)},
    {CPalette::MarkErrorStart, QColor(200, 30, 30), QColor(255, 100, 90)},
    {CPalette::MarkErrorEnd, QColor(220, 140, 140), QColor(200, 120, 120)},
    {CPalette::MarkFlagStart, QColor(210, 120, 0), QColor(240, 150, 40)},
    {CPalette::MarkFlagEnd, QColor(225, 180, 120), QColor(200, 160, 100)},
    {CPalette::FieldBackground, QColor(239, 239, 239), QColor(50, 52, 58)},
    {CPalette::FieldText, QColor(0, 0, 0), QColor(228, 228, 228)},
    {CPalette::FieldAlarmBackground, QColor(255, 200, 200), QColor(110, 28, 28)},
    {CPalette::FieldAlarmText, QColor(0, 0, 0), QColor(255, 228, 228)},
    {CPalette::FieldAlarmFrame, QColor(255, 0, 0), QColor(255, 90, 80)},
    {CPalette::SliderBar, QColor(180, 180, 180), QColor(88, 90, 96)},
    {CPalette::SliderTitle, QColor(255, 255, 255), QColor(240, 240, 240)},
    {CPalette::SliderThumb, QColor(80, 255, 80), QColor(70, 200, 70)},
    {CPalette::SliderThumbOff, QColor(120, 120, 120), QColor(120, 120, 120)},
    {CPalette::SliderFilled, QColor(210, 255, 210), QColor(150, 200, 150)},
    {CPalette::Ink, QColor(0, 0, 0), QColor(0, 0, 0)},
    {CPalette::InkDisabled, QColor(128, 128, 128), QColor(90, 90, 90)},
    {CPalette::LightOn, QColor(0, 255, 0), QColor(0, 255, 0)},
    {CPalette::LightOff, QColor(255, 0, 0), QColor(255, 0, 0)},
    {CPalette::ButtonOn, QColor(100, 255, 100), QColor(100, 230, 100)},
    {CPalette::ButtonIdle, QColor(180, 180, 180), QColor(160, 160, 160)},
    {CPalette::WarningBackground, QColor(255, 180, 180), QColor(255, 170, 170)},
    {CPalette::MarkedField, QColor(255, 224, 138), QColor(255, 214, 120)},
};
// This compares only the number of rows, so each role must also appear exactly once: a doubled row
// could hide a missing one.
static_assert(sizeof kRoles / sizeof kRoles[0] == CPalette::RoleCount, "every role has its colours");

// Lightness steps of the fit: fine enough that a fitted colour is barely past its contrast.
constexpr double kLightnessStep = 0.01;

// The resolved state, which drawing uses. The choice below is kept apart because ChoiceSystem may
// resolve to either table.
bool g_dark = false;
CPalette::EChoice g_chosen = CPalette::ChoiceLight;

// Turns an sRGB channel of 0 to 1 into linear light; the straight part near black is the
// standard's own.
double Channel(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
} // namespace

CPalette::CPalette(bool dark) : m_dark(dark) {
    for (const SRoleColours& r : kRoles)
        m_roles[r.role] = dark ? r.dark : r.light;
}

// Built on first use and kept until the program ends, so a reference stays valid after a switch.
// It still names the old table, though, so callers should ask Current again for each paint.
const CPalette& CPalette::Light() {
    static const CPalette light(false);
    return light;
}

const CPalette& CPalette::Dark() {
    static const CPalette dark(true);
    return dark;
}

const CPalette& CPalette::Current() {
    return g_dark ? Dark() : Light();
}

// Relative luminance, from 0 for black to 1 for white. The weights apply to linear light, hence
// Channel first.
double CPalette::Luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * Channel(rgb.redF()) + 0.7152 * Channel(rgb.greenF()) + 0.0722 * Channel(rgb.blueF());
}

double CPalette::Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The larger luminance goes on top, so the order of arguments does not matter. Black on white
    // gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Moves only the lightness, so a curve keeps its hue and saturation and stays recognisable.
QColor CPalette::FitLightness(const QColor& c, const QColor& background, double minimum) {
    if (Contrast(c, background) >= minimum)
        return c;
    float h = 0, s = 0, l = 0, a = 1;
    // Near luminance 0.18 black and white contrast about equally, 0.23 / 0.05 = 4.6 against 1.05 /
    // 0.23 = 4.57, so this picks the side with more room. The dark background lies near 0.014 and
    // sends the search upwards.
    c.toHsl().getHslF(&h, &s, &l, &a);
    // Away from the background: lighter on a dark one, darker on a light one.
    const bool up = Luminance(background) < 0.18;
    QColor best = c;
    // The first step that reaches the minimum ends the search, which keeps the colour close to the
    // original. When no step reaches it, the last one tried is returned, so the minimum is a goal
    // and not a promise.
    for (double v = l; v >= 0 && v <= 1; v += up ? kLightnessStep : -kLightnessStep) {
        best = QColor::fromHslF(h, s, float(std::clamp(v, 0.0, 1.0)), a);
        if (Contrast(best, background) >= minimum)
            break;
    }
    return best.toRgb();
}

QColor CPalette::Curve(const QColor& hue) const {
    // Differs from CurveText only in the contrast asked for.
    return m_dark ? FitLightness(hue, Role(Background), kCurveContrast) : hue;
}

QColor CPalette::CurveText(const QColor& hue) const {
    return m_dark ? FitLightness(hue, Role(Background), kTextContrast) : hue;
}

QColor CPalette::GaugeBand(int k, int count) const {
    // Here count plays no part, and k must stay within 0 to 40 to keep green and blue valid: k =
    // 10 gives 255 - 63 = 192.
    if (!m_dark) // the light gauge has always blended white into light red this way
        return QColor(255, 255 - (255 * k / 40), 255 - (255 * k / 40));
    const QColor lo = Role(GaugeLitLow), hi = Role(GaugeLitHigh);
    // Runs from 0 at the first band to 1 at the last; a single band takes the high colour, which
    // also avoids dividing by zero. With count 5 and k 2, f is 0.5 and red becomes 72 + 88 * 0.5 =
    // 116.
    const double f = count > 1 ? double(k) / (count - 1) : 1.0;
    auto mix = [f](int a, int b) { return int(std::lround(a + (b - a) * f)); };
    return QColor(mix(lo.red(), hi.red()), mix(lo.green(), hi.green()), mix(lo.blue(), hi.blue()));
}

QColor CPalette::Faded(const QColor& c, double amount) const {
    const QColor to = Role(Background);
    // Fitted before the blend, so fading starts from the colour the curve is really drawn in.
    // Amount 0 gives that colour and 1 the background; black faded by 0.75 on white gives 191 in
    // each channel.
    const QColor from = Curve(c);
    auto mix = [amount](int v, int w) { return int(v * (1 - amount) + w * amount); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

QPalette CPalette::WidgetPalette() const {
    if (!m_dark) {
        // The caller owns a style made by the factory. It is needed only to ask for its palette,
        // which is returned by value before the style is destroyed.
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        return fusion ? fusion->standardPalette() : QPalette();
    }
    const QColor window(45, 47, 52), base(30, 32, 36), text = Role(Text), disabled(128, 130, 135);
    QPalette p;
    // Without a group, setColor writes the active, inactive and disabled groups alike, so the
    // disabled colours further down must come after these.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(60, 62, 68));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(53, 55, 60));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 96, 88));
    p.setColor(QPalette::Light, QColor(80, 82, 88));
    p.setColor(QPalette::Midlight, QColor(66, 68, 74));
    p.setColor(QPalette::Mid, QColor(40, 42, 46));
    p.setColor(QPalette::Dark, QColor(22, 24, 27));
    p.setColor(QPalette::Shadow, QColor(10, 10, 12));
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(170, 140, 255));
    p.setColor(QPalette::Highlight, QColor(30, 100, 180));
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 82, 88));
    return p;
}

// Accepts exactly the lower-case names that ChoiceName produces, so a stored choice reads back. On
// any other text it returns false and leaves *choice untouched, so the caller's default survives.
bool CPalette::ParseChoice(const QString& text, EChoice* choice) {
    const struct {
        const char* name;
        EChoice choice;
    } names[] = {{"light", ChoiceLight}, {"dark", ChoiceDark}, {"system", ChoiceSystem}};
    for (const auto& n : names)
        if (text == QLatin1String(n.name)) {
            *choice = n.choice;
            return true;
        }
    return false;
}

QString CPalette::ChoiceName(EChoice choice) {
    return choice == ChoiceDark ? QStringLiteral("dark") : choice == ChoiceSystem ? QStringLiteral("system")
                                                                                  : QStringLiteral("light");
}

bool CPalette::IsDarkPalette(const QPalette& palette) {
    // Judged by the window colour alone: our dark window (45, 47, 52) has a lightness of about
    // 0.19.
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

bool CPalette::SystemIsDark() {
    // Read once, before any Apply replaced the desktop's palette with one of ours.
    static const bool dark = IsDarkPalette(QGuiApplication::palette());
    // The first call fixes the answer for the whole run, so choosing the system setting after
    // another one still gets the desktop's answer and not our own palette's.
    return dark;
}

// Switches the drawing table only; widgets keep their palette and nothing is repainted.
void CPalette::Use(bool dark) {
    g_dark = dark;
}

CPalette::EChoice CPalette::Chosen() {
    return g_chosen;
}

void CPalette::Apply(EChoice choice) {
    const bool dark = Resolves(choice); // reads the desktop's palette before it is replaced
    g_chosen = choice;
    // Set before the palette goes out below, because widgets that answer the palette change by
    // reading Current must already find the new table.
    Use(dark);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without a QApplication the choice and the drawing table still take effect; just the widget
    // style and palette are skipped.
    if (!app)
        return;
    // The desktop's own style may draw from its theme and ignore a palette.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStringLiteral("Fusion"));
    // Comes after setStyle, since changing the style can itself reset the application's palette.
    QApplication::setPalette(Current().WidgetPalette());
}

// Remembers the flag instead of assuming it, so scopes can nest and each restores what it found.
// The user's choice and the widgets' palette are not touched.
CPalette::CLightScope::CLightScope() : m_wasDark(g_dark) {
    g_dark = false;
}

CPalette::CLightScope::~CLightScope() {
    // Runs on every way out of the scope, early returns included. A Use or Apply made inside the
    // scope loses its effect on the drawing table here.
    g_dark = m_wasDark;
}
