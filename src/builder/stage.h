// The pass a run is in, as far as the account of a failure needs it.
#pragma once

namespace builder {

enum class Stage { scan, clean, discover, include, other };

}  // namespace builder
