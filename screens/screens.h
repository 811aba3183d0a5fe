#pragma once

// The screens of both products' flows.
#include "screens/root_flow.h"
#include "screens/setup_workflow.h"
