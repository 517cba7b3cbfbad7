// The editor engine: the scene manager and what callers name of it.
export { SceneManager, type SceneManagerConfig } from './SceneManager';
export { Viewport, createWebGLRenderer, type PostEffect, type RendererFactory } from './Viewport';
export { SceneHelpers, isHelperObject, type GridAxis } from './SceneHelpers';
export { CameraManager, normalizeZoom, type CameraPreset, type Projection, type RenderMode } from './CameraManager';
export { ShowSettings, DEFAULT_SHOW_SETTINGS, type ShowSettingsRecord } from './ShowSettings';
export { UIState, type UIStateRecord } from './UIState';
export { DrawBatcher, type BatchStats } from './DrawBatcher';
