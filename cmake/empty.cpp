// Placeholder translation unit for a deliverable whose folder is still empty.
