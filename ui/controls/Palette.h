#pragma once
#include <QColor>
#include <QPalette>
#include <QString>

// The one table every owner-drawn colour comes from: backgrounds, grids, texts, frames, alarm
// colours and markers, in a light and a dark form. Curves keep their own hues; Curve() fits
// their lightness to the background so that they stand out on the dark one. The light table
// is the picture as it has always been drawn (and what a printed report uses).
//
// The current table is process-wide and read on the user-interface thread only. Apply() also
// gives the widgets a Qt palette to match.
class CPalette {
  public:
    enum EChoice { ChoiceLight, ChoiceDark, ChoiceSystem };

    enum ERole {
        Background,     // behind every picture, and the halo behind texts over curves
        Text,           // texts and axis labels
        Frame,          // picture and panel frames, ticks
        Grid,           // the horizontal grid of the charts
        AxisGrid,       // the time axis' grid columns
        BandLine,       // RPM bands and pump time lines
        TenthBandLine,  // every tenth RPM band
        LevelLine,      // reference levels (full scale) of the page charts
        GaugeOff,       // a gauge band not lit
        GaugeLitLow,    // the lowest lit gauge band ...
        GaugeLitHigh,   // ... and the highest; the bands between blend them
        StateAlarm,     // the state page's error line
        AlarmText,      // error texts and warnings in pictures and on pages
        GoodText,       // a better value in the comparison read-out
        Selection,      // the records chart's selected span (drawn translucent)
        Cursor,         // the records chart's cursor cross
        ReadoutPanel,   // the cursor read-out's panel ...
        ReadoutPanelError, // ... over a record with an error
        ReadoutBorder,
        Divider,        // between the read-out's columns
        ComparePanel,   // the comparison read-out's panel
        CompareBorder,
        CursorBox,      // the cursor's time label
        MarkState,      // event marks: the run state ...
        MarkErrorStart, // ... an error beginning and ending
        MarkErrorEnd,
        MarkFlagStart,  // ... a warning flag beginning and ending
        MarkFlagEnd,
        FieldBackground, // status fields
        FieldText,
        FieldAlarmBackground, // a status field in alarm
        FieldAlarmText,
        FieldAlarmFrame,
        SliderBar,      // the throttle slider: empty part of its bar
        SliderTitle,
        SliderThumb,
        SliderThumbOff, // the thumb while disabled
        SliderFilled,
        Ink,            // texts and frames on a coloured button or thumb (always light below)
        InkDisabled,
        LightOn,        // the link and device lights, the start dialog's taken commands
        LightOff,
        ButtonOn,       // the start dialog's buttons: active, idle and the warning line
        ButtonIdle,
        WarningBackground,
        MarkedField,    // a parameter loaded from a file that differs from the controller's
        RoleCount
    };

    bool IsDark() const { return m_dark; }
    QColor Role(ERole role) const { return m_roles[role]; }
    // A curve of this hue as it is drawn on Background: unchanged on the light table; on the
    // dark one, as light as it needs to be for a contrast of kCurveContrast, hue kept.
    QColor Curve(const QColor& hue) const;
    // The same for a text in a curve's colour (kTextContrast).
    QColor CurveText(const QColor& hue) const;
    // Gauge band k of count, from GaugeLitLow (k = 0) to GaugeLitHigh (k = count - 1).
    QColor GaugeBand(int k, int count) const;
    // A comparison curve: its colour faded towards the background.
    QColor Faded(const QColor& c, double amount) const;
    // The Qt palette of the widgets that matches the table.
    QPalette WidgetPalette() const;

    static const CPalette& Light();
    static const CPalette& Dark();
    static const CPalette& Current();

    // "light", "dark", "system" (as --palette and the kept setting take them).
    static bool ParseChoice(const QString& text, EChoice* choice);
    static QString ChoiceName(EChoice choice);
    // Whether a Qt palette is a dark one: its window colour darker than the middle.
    static bool IsDarkPalette(const QPalette& palette);
    // The desktop's palette as it was before the first Apply: dark or not.
    static bool SystemIsDark();
    static bool Resolves(EChoice choice) { return choice == ChoiceDark || (choice == ChoiceSystem && SystemIsDark()); }
    // Makes the choice's table current and gives the application the matching Qt palette
    // (and the Fusion style, which follows a palette on every desktop).
    static void Apply(EChoice choice);
    // Makes a table current without touching the application (pictures only).
    static void Use(bool dark);
    // The choice last applied.
    static EChoice Chosen();

    // WCAG relative luminance and contrast ratio (1 .. 21).
    static double Luminance(const QColor& c);
    static double Contrast(const QColor& a, const QColor& b);
    // The colour with its HSL lightness moved away from the background's, in small steps, until
    // the contrast reaches minimum (hue and saturation kept).
    static QColor FitLightness(const QColor& c, const QColor& background, double minimum);

    static constexpr double kTextContrast = 4.5;
    static constexpr double kCurveContrast = 3.0;

    // Draws with the light table while it lives (a printed picture), then puts back the one before.
    class CLightScope {
      public:
        CLightScope();
        ~CLightScope();
        CLightScope(const CLightScope&) = delete;
        CLightScope& operator=(const CLightScope&) = delete;

      private:
        bool m_wasDark;
    };

  private:
    explicit CPalette(bool dark);
    bool m_dark;
    QColor m_roles[RoleCount];
};
