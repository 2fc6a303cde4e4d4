// The document model, one header per job: the layers, the text layer, the selection, the layer
// stack, the native header record, the frames and the document, and the base undo steps.
#pragma once

#include "document/cgs_frames.h"
#include "document/cgs_header.h"
#include "document/cgs_layer.h"
#include "document/cgs_select.h"
#include "document/cgs_stack.h"
#include "document/cgs_text.h"
#include "document/cgs_undo.h"
