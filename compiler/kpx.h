// KPX: shared declarations of the compiler's stages.
#pragma once
