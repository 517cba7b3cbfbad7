// Where the home page's announcement feed comes from.
import { invoke } from '../core';

/** The feed's address: the build's own, or the one the environment names. */
export function announcementFeedUrl(): Promise<string> {
	return invoke<string>('announcement_feed_url');
}
