#pragma once
#include <QColor>
#include <QRect>
#include <QString>
#include <vector>

class QPainter;

// Every text the owner-drawn code draws goes through here, so that a test can ask where each
// landed: while recording is on, each drawn text's rectangle is kept in a debug list, with the
// picture it was drawn on. Recording is for the UI thread only and off unless a test starts it.
class CDrawnTexts {
  public:
    struct SText {
        int picture; // texts of two pictures never meet
        QRect rect;  // in that picture's pixels
        QRect bounds; // the picture's own rectangle
        QString text;
        QColor pen;   // the colour it was drawn in
        QColor under; // what lay under it before (the middle of five samples), when known
    };

    // Draws text in rect with Qt's alignment flags, in the painter's font and pen.
    static void Draw(QPainter& p, const QRect& rect, int flags, const QString& text);
    // The same on a halo of background just around the text's own rectangle, so that a curve
    // drawn before it does not strike through it.
    static void DrawOnHalo(QPainter& p, const QRect& rect, int flags, const QString& text, const QColor& background);

    // The owner-drawn code starts a new picture (a control's paint, a chart's layer or panel):
    // its texts are apart from those drawn before.
    static void NewPicture();
    // Starts a new, empty list.
    static void StartRecording();
    // Whether a test is recording: a picture that keeps cached layers draws them again, so
    // that every text it shows is on the list.
    static bool IsRecording();
    // Ends recording and hands over what was drawn since the start.
    static std::vector<SText> StopRecording();
    // Pairs of texts drawn on one picture whose rectangles intersect, as "a" / "b" lines.
    static std::vector<QString> Overlaps(const std::vector<SText>& texts);
    // Texts that run past the edge of their picture.
    static std::vector<QString> Outside(const std::vector<SText>& texts);
};
