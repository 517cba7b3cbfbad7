// The interface is one single-page application inside the web view: nothing is rendered ahead of time.
export const ssr = false;
export const prerender = false;
export const trailingSlash = 'never';
