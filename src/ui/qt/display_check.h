#ifndef ACTUALIZA_UI_QT_DISPLAY_CHECK_H_
#define ACTUALIZA_UI_QT_DISPLAY_CHECK_H_

namespace actualiza {

// The toolkit stops the process when it cannot reach a display (no graphical session, or one
// that refuses it). From ExpectDisplay until DisplayReached, such a stop instead writes on the
// standard error, in Spanish, that no display is available, and nothing else, and ends the
// program with ExitStatus::kFailure. The toolkit's other messages of that time are held, and
// written by DisplayReached.
void ExpectDisplay();
void DisplayReached();

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_DISPLAY_CHECK_H_
