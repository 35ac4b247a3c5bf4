#pragma once
// Rules every screen applies the same way.
//
// Preview lock: in preview mode the controls that would act on the real
// system are disabled and panels say "Preview data"; in marketing renders
// neither happens. A screen asks `locked(model.isPreview())` for both:
//     button->setEnabled(!locked(preview));
//     caption->setVisible(locked(preview));

#include <string_view>

namespace bw {

inline constexpr std::string_view previewCaption = "Preview data";

// Preview data, and not a marketing render (RenderFlags::marketing()).
bool locked(bool preview);
// The same with the marketing flag given (for tests).
constexpr bool locked(bool preview, bool marketing) { return preview && !marketing; }

} // namespace bw
